#pragma once
// Some agent programs can perform a remote plug-in's OAuth sign-in
// themselves and keep the authorization for their later sessions. This
// builds the launch with which such a program does it: its arguments, the
// environment or configuration file that names the server, and the message
// shown to the user. Whoever runs the launch keeps the guard with the
// terminal; releasing it puts the configuration file back.

#include "agents/mcp/guarded_config_files.hpp"
#include "agents/mcp/mcp_config_error.hpp"
#include "agents/mcp/mcp_server_entry.hpp"
#include "agents/mcp/plugin_mcp_servers.hpp"
#include "records/agent_kind.hpp"

#include <expected>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace brindlemoor::agents {

struct AgentPluginSignIn {
  std::vector<std::string> args;
  std::string message;
  std::string server_name;
  // Added to the program's environment; OpenCode's only.
  std::map<std::string, std::string> environment;
  // Gemini's and Cursor's configuration file, written under the folder.
  std::optional<ConfigFileGuard> guard;
};

// Codex, Claude Code, OpenCode, Gemini and Cursor, for a connected, enabled
// "http" connection whose "authMode" is "oauth" and whose "url" a remote
// server may be reached at. Anything else fails before a file is written.
std::expected<AgentPluginSignIn, McpConfigError> build_plugin_oauth_launch(AgentKind kind,
                                                                           const PluginConnection& connection,
                                                                           const std::filesystem::path& folder);

// The server in Claude Code's form under "mcpServers" of the JSON file at
// `relative` under `folder`, merged into what the file holds.
std::expected<ConfigFileGuard, McpConfigError> write_plugin_oauth_config_file(const std::filesystem::path& folder,
                                                                              const std::filesystem::path& relative,
                                                                              const PluginMcpServer& server);

}  // namespace brindlemoor::agents
