#pragma once
// The JSON forms in which agent programs are told about their MCP servers.
// Objects are written with their keys in ascending byte order, also when they
// were read from a configuration the user keeps.

#include "agents/mcp/mcp_config_error.hpp"
#include "agents/mcp/mcp_server_entry.hpp"

#include <cstddef>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace brindlemoor::agents {

inline constexpr std::string_view browser_server_name = "brindlemoor_browser";

// Every configuration that travels in an argument or an environment variable,
// and every configuration file, is at most this long.
inline constexpr std::size_t max_mcp_config_bytes = 32768;

// Compact text; fails when longer than max_mcp_config_bytes or when a string
// is not valid UTF-8.
std::expected<std::string, McpConfigError> serialize_mcp_config_json(const nlohmann::json& value);

// The text as a JSON string in double quotes; none when it is not UTF-8.
std::optional<std::string> quote_json_string(std::string_view text);

// Local: {"args", "command" (or null)}. Remote: {"type": "http", "url" (or
// null)} and, with a token variable, "headers" {"Authorization":
// "Bearer ${VARIABLE}"}. The token itself is never written.
nlohmann::json build_plugin_mcp_server_json(const PluginMcpServer& server);

// The form of the opencode and kilo configurations; `nested` when the
// servers live in "mcp"."servers" rather than directly in "mcp".
nlohmann::json build_opencode_mcp_server_json(const PluginMcpServer& server, bool nested);

// {"mcpServers": {"brindlemoor_browser": {"args", "command", "env": the
// browser environment}, plug-in servers...}}.
std::optional<nlohmann::json> build_mcp_servers_json(const McpServerEntry& entry);

// "mcp__brindlemoor_browser__" and each browser tool, then "mcp__<name>__*"
// for each plug-in server that approves its tools.
std::vector<std::string> build_browser_tool_permissions(std::span<const PluginMcpServer> servers);

// Adds the browser server and the plug-in servers to an opencode-style
// configuration object, keeping everything else in it.
std::optional<nlohmann::json> merge_mcp_servers_into_json_config(const McpServerEntry& entry,
                                                                 nlohmann::json configuration);

}  // namespace brindlemoor::agents
