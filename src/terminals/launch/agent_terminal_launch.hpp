#pragma once
// The launch request of a shell or agent terminal of a workspace tab or the
// global terminal: the profile's command line, the agent's MCP servers, the
// terminal environment, fixed options, assigned skills and the arguments
// that resume the agent's conversation. It starts nothing.

#include "agents/mcp/guarded_config_files.hpp"
#include "agents/mcp/mcp_config_error.hpp"
#include "agents/mcp/mcp_server_entry.hpp"
#include "ipc/command_error.hpp"
#include "records/agent_kind.hpp"
#include "terminals/launch/agent_terminal_context.hpp"
#include "terminals/launch/launch_request.hpp"
#include "terminals/launch/profile_launch.hpp"

#include <expected>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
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
  // The browser tool server and the servers of the terminal's plug-in
  // connections; none leaves the agent without MCP servers.
  std::optional<agents::McpServerEntry> mcp_server = std::nullopt;
  // Per-terminal skill files are written under it.
  std::filesystem::path capabilities_root;
  AgentTerminalContext context;
};

// INVALID_TERMINAL_REQUEST for the custom kind and the kinds without an
// adapter; TERMINAL_OPERATION_FAILED when the profile's command or the MCP
// configuration cannot be built; the skills' own errors. Configuration files
// written for the agent travel with the request as its config guard; a
// failed launch puts them back before it returns.
std::expected<TerminalLaunchRequest, ipc::CommandError> build_agent_terminal_launch(AgentTerminalLaunch launch);

// The agent a PowerShell terminal wraps in a function of the same name when
// its own program is installed; the terminal then reports that agent's session.
inline constexpr agents::AgentKind shell_wrapped_agent = agents::AgentKind::Codex;

// Every agent kind a terminal offers (all but DeepSeek), found by name on the search path.
std::vector<AgentAvailability> terminal_agent_availability();

// The agent kind whose MCP servers a terminal of `kind` configures: none for
// the shells, custom and the agents that take no servers (Aider, DeepSeek).
std::optional<agents::AgentKind> terminal_agent_kind(TerminalProfileKind kind);

// Hands the entry's servers to the agent through its arguments, its
// environment or configuration files in the entry's root, as the kind reads
// them. The returned guard holds the files written, if any; on failure
// `args` and `environment` may hold partial changes and nothing stays
// written.
std::expected<agents::ConfigFileGuard, agents::McpConfigError> configure_agent_terminal_mcp(
    agents::AgentKind kind, std::vector<std::string>& args, std::map<std::string, std::string>& environment,
    const agents::McpServerEntry& entry, const std::map<std::string, std::string>& process_environment);

// Tells Codex how to use the browser tools: appended to the last
// developer_instructions argument when its value reads as a JSON string,
// otherwise as a developer_instructions option of its own at the front.
void add_codex_preview_tools_note(std::vector<std::string>& args);

// The agent's own terminal options (Codex's full-screen and window-title options) at the front.
void add_terminal_front_options(TerminalProfileKind kind, std::vector<std::string>& args);

bool args_contain_option(const std::vector<std::string>& args, std::string_view option);

// Without pwsh the PowerShell kind runs the login shell, which would exit at
// once on pwsh's "-NoLogo": the option goes unless the program is pwsh.
void drop_pwsh_only_options(TerminalProfileKind kind, AgentLaunchCommand& command);

// TERM and COLORTERM, replacing earlier values: agents draw colours only for
// a terminal they know, whether a person watches it or a run records it.
void set_colour_terminal_environment(std::map<std::string, std::string>& environment);

// Those and TERM_PROGRAM, for a terminal a person works in: agents draw
// full-screen views only for a terminal program they know.
void set_agent_terminal_environment(std::map<std::string, std::string>& environment);

}  // namespace brindlemoor::terminals
