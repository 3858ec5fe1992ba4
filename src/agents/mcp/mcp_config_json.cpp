#include "agents/mcp/mcp_config_json.hpp"

#include "agents/mcp/browser_tool_catalogue.hpp"
#include "support/json/json_text.hpp"

#include <utility>

namespace brindlemoor::agents {
namespace {

using nlohmann::json;

std::optional<json> browser_command_array(const McpServerEntry& entry) {
  const auto program = path_text(entry.program_path);
  const auto args = browser_mcp_server_args(entry.program_path);
  if (!program || !args) return std::nullopt;
  json command = json::array({*program});
  for (const auto& arg : *args) command.push_back(arg);
  return command;
}

// OpenCode's nested form lists its servers as not disabled, the flat form as
// enabled.
void mark_server_on(json& server, bool nested) {
  if (nested) {
    server["disabled"] = false;
  } else {
    server["enabled"] = true;
  }
}

}  // namespace

std::expected<std::string, McpConfigError> serialize_mcp_config_json(const json& value) {
  std::string text;
  try {
    text = value.dump(-1, ' ', false, json::error_handler_t::strict);
  } catch (const json::exception&) {
    return std::unexpected(McpConfigError::invalid);
  }
  if (text.size() > max_mcp_config_bytes) return std::unexpected(McpConfigError::invalid);
  return text;
}

std::optional<std::string> quote_json_string(std::string_view text) {
  try {
    return json(text).dump(-1, ' ', false, json::error_handler_t::strict);
  } catch (const json::exception&) {
    return std::nullopt;
  }
}

json build_plugin_mcp_server_json(const PluginMcpServer& server) {
  if (!server.is_remote()) return json{{"args", server.args}, {"command", support::text_or_null(server.command)}};
  json value{{"type", "http"}, {"url", support::text_or_null(server.url)}};
  if (server.bearer_token_env_var) {
    value["headers"] = json{{"Authorization", "Bearer ${" + *server.bearer_token_env_var + "}"}};
  }
  return value;
}

json build_opencode_mcp_server_json(const PluginMcpServer& server, bool nested) {
  if (server.is_remote()) {
    json value{{"enabled", true}, {"type", "remote"}, {"url", support::text_or_null(server.url)}};
    if (server.bearer_token_env_var) {
      value["oauth"] = false;
      value["headers"] = json{{"Authorization", "Bearer {env:" + *server.bearer_token_env_var + "}"}};
    }
    return value;
  }
  json command = json::array();
  if (server.command) command.push_back(*server.command);
  for (const auto& arg : server.args) command.push_back(arg);
  json value{{"codemode", false}, {"command", std::move(command)}, {"type", "local"}};
  mark_server_on(value, nested);
  return value;
}

std::optional<json> build_mcp_servers_json(const McpServerEntry& entry) {
  const auto program = path_text(entry.program_path);
  const auto args = browser_mcp_server_args(entry.program_path);
  const auto environment = build_browser_environment(entry);
  if (!program || !args || !environment) return std::nullopt;
  json servers = json::object();
  servers[browser_server_name] = json{{"args", *args}, {"command", *program}, {"env", *environment}};
  for (const auto& server : entry.plugin_servers) servers[server.name] = build_plugin_mcp_server_json(server);
  return json{{"mcpServers", std::move(servers)}};
}

std::vector<std::string> build_browser_tool_permissions(std::span<const PluginMcpServer> servers) {
  std::vector<std::string> permissions;
  for (const auto tool : browser_tool_names) {
    permissions.push_back("mcp__" + std::string(browser_server_name) + "__" + std::string(tool));
  }
  for (const auto& server : servers) {
    if (server.approve_tools) permissions.push_back("mcp__" + server.name + "__*");
  }
  return permissions;
}

std::optional<json> merge_mcp_servers_into_json_config(const McpServerEntry& entry, json configuration) {
  auto command = browser_command_array(entry);
  const auto environment = build_browser_environment(entry);
  if (!command || !environment || !configuration.is_object()) return std::nullopt;

  json mcp = json::object();
  if (const auto found = configuration.find("mcp"); found != configuration.end()) {
    if (found->is_object()) mcp = std::move(*found);
    configuration.erase(found);
  }
  const bool nested = mcp.contains("servers");
  json browser{{"codemode", false}, {"command", std::move(*command)}, {"environment", *environment}, {"type", "local"}};
  json servers = json::object();
  if (const auto kept = mcp.find("servers"); kept != mcp.end() && kept->is_object()) servers = std::move(*kept);
  mark_server_on(browser, nested);
  json& target = nested ? servers : mcp;
  target[browser_server_name] = std::move(browser);
  for (const auto& server : entry.plugin_servers) {
    target[server.name] = build_opencode_mcp_server_json(server, nested);
  }
  if (nested) mcp["servers"] = std::move(servers);
  configuration["mcp"] = std::move(mcp);
  return configuration;
}

}  // namespace brindlemoor::agents
