#pragma once
// The MCP configuration of the agent kinds that read it from a file in the
// folder they work in: the system's servers are merged into whatever the
// user keeps there, and the file is put back when the launch ends.

#include "agents/mcp/guarded_config_files.hpp"
#include "agents/mcp/mcp_config_error.hpp"
#include "agents/mcp/mcp_server_entry.hpp"
#include "records/agent_kind.hpp"

#include <expected>
#include <filesystem>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

namespace brindlemoor::agents {

struct McpConfigFiles {
  // Appended to the agent's command line.
  std::vector<std::string> arguments;
  // Keep it for as long as the agent may read the file; releasing the last
  // copy restores the file.
  ConfigFileGuard guard;
};

// Gemini, cline, cursor, droid, grok, antigravity, omp, command-code and pi
// only. Writes the kind's file under the entry's root. The caller appends the
// arguments and sets build_mcp_server_environment in the agent's environment.
// Content of the user's that cannot be merged fails rather than being
// overwritten.
std::expected<McpConfigFiles, McpConfigError> write_agent_mcp_config_files(AgentKind kind, const McpServerEntry& entry);

// Sets each member of `servers` in the "mcpServers" object of the JSON file
// at `relative` under `root` (a missing file counts as an empty object, a
// "mcpServers" that is no object starts empty), keeps every other member and
// writes the file pretty-printed through the guarded writes. Content that is
// not a JSON object fails untouched.
std::expected<ConfigFileGuard, McpConfigError> merge_mcp_servers_into_json_file(const std::filesystem::path& root,
                                                                                const std::filesystem::path& relative,
                                                                                const nlohmann::json& servers,
                                                                                bool remove_empty_parent);

// One JSON file with an "mcpServers" object; `hyphen_form` writes the server
// names with "-" for "_".
std::expected<ConfigFileGuard, McpConfigError> write_mcp_servers_json_file(const McpServerEntry& entry,
                                                                           const std::filesystem::path& relative,
                                                                           bool hyphen_form);

}  // namespace brindlemoor::agents
