#include "agents/mcp/mcp_server_lists.hpp"

#include "support/json/json_text.hpp"

#include <nlohmann/json.hpp>

namespace brindlemoor::agents {

using nlohmann::json;

json build_codex_mcp_server_entries(std::span<const PluginMcpServer> servers) {
  json table = json::object();
  for (const auto& server : servers) {
    json entry = json::object();
    if (server.is_remote()) {
      entry["url"] = support::text_or_null(server.url);
    } else {
      entry["command"] = support::text_or_null(server.command);
      entry["args"] = server.args;
    }
    if (server.bearer_token_env_var) entry["bearer_token_env_var"] = *server.bearer_token_env_var;
    if (server.approve_tools) entry["default_tools_approval_mode"] = "approve";
    table[server.name] = std::move(entry);
  }
  return table;
}

json build_acp_mcp_servers_json(std::span<const PluginMcpServer> servers) {
  json list = json::array();
  for (const auto& server : servers) {
    if (server.is_remote()) {
      json headers = json::array();
      if (server.bearer_token) headers.push_back({{"name", "Authorization"}, {"value", "Bearer " + *server.bearer_token}});
      list.push_back(
          {{"type", "http"}, {"name", server.name}, {"url", support::text_or_null(server.url)}, {"headers", std::move(headers)}});
    } else {
      list.push_back({{"name", server.name},
                      {"command", support::text_or_null(server.command)},
                      {"args", server.args},
                      {"env", json::array()}});
    }
  }
  return list;
}

}  // namespace brindlemoor::agents
