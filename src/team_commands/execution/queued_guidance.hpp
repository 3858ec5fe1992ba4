#pragma once
// The turn boundary at which guidance the user queued for a team agent is
// handed over: every message waiting for the member becomes one
// continuation prompt, the same agent run is reopened and resumed with it,
// and each message ends delivered or failed with its reason. Failures of the
// delivery itself are recorded on the messages, and the caller keeps the
// turn it already has.

#include <cstdint>
#include <expected>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/application_state.hpp"
#include "records/run_records.hpp"
#include "workspaces/records/workspace_summary.hpp"

namespace brindlemoor::team_commands {

// The agent turn that has just ended, and whom it works for.
struct EndedAgentTurn {
  const runs::AgentRun& run;
  const runs::AgentTask& task;
  std::string_view member_id;
  std::string_view team_run_id;
  const workspaces::WorkspaceSummary& workspace;
  const std::optional<nlohmann::json>& output_schema;  // the plan schema for the orchestrator; none for a worker
  bool orchestrator = false;
  // The waiting thread's: a continuation's wait ends with it.
  std::stop_token stop = {};
};

// The run after a completed continuation, and the sequence of its newest
// output chunk before it (0 when it had none), so that only the
// continuation's output is read.
struct ContinuedTurn {
  runs::AgentRun run;
  std::int64_t mark = 0;
};

inline constexpr std::size_t max_guidance_prompt_bytes = 19500;
inline constexpr std::string_view guidance_lead_in =
    "User guidance queued while your previous turn was active. Treat it as additional steering for the same "
    "assignment, then continue and return an updated final response:\n";

inline constexpr std::string_view guidance_too_large_text =
    "The queued guidance was too large to fit in a safe continuation prompt.";
inline constexpr std::string_view guidance_session_gone_text =
    "The agent session was no longer available for queued guidance.";
inline constexpr std::string_view guidance_not_launched_text =
    "The queued guidance could not be launched at the next turn boundary.";
inline constexpr std::string_view guidance_incomplete_text =
    "The queued guidance was delivered, but the continuation did not complete.";

enum class GuidanceFailure : std::uint8_t {
  Storage,  // a store operation failed
  RunGone,  // none of the messages was where the delivery left them: the run was changed or removed meanwhile
};

// The continuation prompt: the lead-in, then "\n- <text>" per message in
// order while the whole stays within 19500 bytes. The indexes of the
// messages left out are returned beside it; later ones are still tried.
struct GuidancePrompt {
  std::string text;
  std::vector<std::size_t> included;
  std::vector<std::size_t> too_large;
};
GuidancePrompt build_guidance_prompt(const std::vector<std::string_view>& messages);

// None: nothing was delivered and the ended turn stands.
std::expected<std::optional<ContinuedTurn>, GuidanceFailure> deliver_queued_guidance(
    const core::ApplicationState& state, const EndedAgentTurn& turn);

}  // namespace brindlemoor::team_commands
