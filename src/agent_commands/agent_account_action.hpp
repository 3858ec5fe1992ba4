#pragma once
// `phase_seven_start_agent_account_action`: Codex, Claude Code and OpenCode
// keep an account of their own. Their login or logout command runs in the
// global terminal, where the user follows the program's prompts; whether the
// sign-in succeeds is the program's business.

#include "core/application_state.hpp"
#include "ipc/command_error.hpp"
#include "records/agent_kind.hpp"
#include "support/json/json_reader.hpp"

#include <expected>
#include <string>
#include <string_view>

namespace brindlemoor::runs {

inline constexpr std::string_view account_terminal_id = "00000000-0000-4000-8000-000000000001";
inline constexpr std::string_view account_terminal_tab_id = "00000000-0000-4000-8000-000000000002";

// An object with exactly these members, or the three values as an array.
struct AgentAccountActionRequest {
  // "login" or "logout"; read as any text and judged by the work.
  std::string action;
  agents::AgentKind agent = agents::AgentKind::Codex;
  std::string cwd;
  bool operator==(const AgentAccountActionRequest&) const = default;
};
const support::RecordReader<AgentAccountActionRequest>& record_reader(support::Tag<AgentAccountActionRequest>);

// The desktop snapshot once the terminal runs. Everything is checked before
// the running global terminal is stopped: INVALID_ARGUMENT for another
// action, agent or an unusable folder, AGENT_UNAVAILABLE when the program
// cannot be launched; OPERATION_FAILED when the terminal does not start.
std::expected<std::string, ipc::CommandError> run_agent_account_action(const core::ApplicationState& state,
                                                                       std::string_view action, agents::AgentKind agent,
                                                                       std::string_view cwd);

}  // namespace brindlemoor::runs
