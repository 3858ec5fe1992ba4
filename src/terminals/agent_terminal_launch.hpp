#pragma once
// The launch request of a shell or agent terminal of a workspace tab or the
// global terminal: the profile's command line, the terminal environment,
// fixed options, assigned skills and the arguments that resume the agent's
// conversation. It starts nothing.

#include "ipc/command_error.hpp"
#include "terminals/agent_terminal_context.hpp"
#include "terminals/launch_request.hpp"
#include "terminals/profile_launch.hpp"

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace brindlemoor::terminals {

struct AgentTerminalLaunch {
  std::string terminal_id;
  std::string workspace_id;
  std::string tab_id;
  std::string name;
  TerminalProfileKind terminal_kind = TerminalProfileKind::powershell;
  std::string profile_id;
  std::optional<std::string> effort;
  std::optional<std::string> model;
  std::optional<workspaces::AgentPermissionMode> permission_mode;
  std::filesystem::path working_folder;
  // Per-terminal skill files are written under it.
  std::filesystem::path capabilities_root;
  AgentTerminalContext context;
};

// INVALID_TERMINAL_REQUEST for the custom kind and the kinds without an
// adapter; TERMINAL_OPERATION_FAILED when the profile's command cannot be
// built; the skills' own errors.
std::expected<TerminalLaunchRequest, ipc::CommandError> build_agent_terminal_launch(AgentTerminalLaunch launch);

// Every agent kind but DeepSeek, found by name on the search path.
std::vector<AgentAvailability> terminal_agent_availability();

// Codex only: its full-screen and window-title options at the front.
void add_codex_terminal_options(TerminalProfileKind kind, std::vector<std::string>& args);

bool args_contain_auto_approve(const std::vector<std::string>& args);

}  // namespace brindlemoor::terminals
