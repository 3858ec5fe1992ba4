#pragma once
// The MCP servers one launched agent receives: the system's own browser tool
// server (always) and one server per usable plug-in connection, with the
// environment they need.

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace brindlemoor::agents {

inline constexpr std::string_view browser_mcp_option = "--brindlemoor-browser-mcp";

// The environment that binds a browser server to one browser session: the
// broker's state file, the session id and the folder the session serves.
inline constexpr std::string_view browser_state_file_variable = "BRINDLEMOOR_BROWSER_STATE_FILE";
inline constexpr std::string_view browser_session_variable = "BRINDLEMOOR_BROWSER_SESSION";
inline constexpr std::string_view browser_root_variable = "BRINDLEMOOR_BROWSER_ROOT";

struct PluginMcpServer {
  // Unique per plug-in connection (plugin_mcp_server_name).
  std::string name;
  // "http" is a remote server reached by URL; every other value is a local
  // process started by command.
  std::string transport;
  std::vector<std::string> args;
  std::optional<std::string> command;
  std::optional<std::string> url;
  // Present together or not at all, and only on local servers. The token is
  // held in memory and in the agent's environment only, never in a file.
  std::optional<std::string> bearer_token_env_var;
  std::optional<std::string> bearer_token;
  bool approve_tools = false;

  bool is_remote() const { return transport == "http"; }
  friend bool operator==(const PluginMcpServer&, const PluginMcpServer&) = default;
};

struct McpServerEntry {
  // The system's own executable: the command of every server that runs one
  // of its service modes.
  std::filesystem::path program_path;
  // Where the browser server learns how to reach the browser broker.
  std::filesystem::path browser_state_file;
  std::string browser_session;
  // The folder the agent works in; configuration files are written under it.
  std::filesystem::path root;
  std::vector<PluginMcpServer> plugin_servers;
};

using EnvironmentMap = std::map<std::string, std::string>;

// An entry without plug-in servers, or none when it fails validation.
std::optional<McpServerEntry> make_mcp_server_entry(std::filesystem::path program_path,
                                                    std::filesystem::path browser_state_file,
                                                    std::string browser_session, std::filesystem::path root);

// The three paths are safe absolute paths and the browser session is a
// version-4 UUID of the RFC 4122 variant. Plug-in servers are not examined.
bool validate_mcp_server_entry(const McpServerEntry& entry);

// Absolute, valid UTF-8, 1 to 4096 bytes, no NUL, CR or LF, no ".."
// component ("\" counts as a separator too).
bool is_safe_absolute_path(const std::filesystem::path& path);

// The path as text when it is valid UTF-8.
std::optional<std::string> path_text(const std::filesystem::path& path);

// {"--brindlemoor-browser-mcp"}: the browser server learns its root, session
// and state file from its environment. None when the program path is not text.
std::optional<std::vector<std::string>> browser_mcp_server_args(const std::filesystem::path& program_path);

// BRINDLEMOOR_BROWSER_ROOT, _SESSION and _STATE_FILE; none when a path is not text.
std::optional<EnvironmentMap> build_browser_environment(const McpServerEntry& entry);

// The browser environment plus each plug-in server's bearer token under its
// variable (a later server wins). It holds secrets: never log it.
std::optional<EnvironmentMap> build_mcp_server_environment(const McpServerEntry& entry);

}  // namespace brindlemoor::agents
