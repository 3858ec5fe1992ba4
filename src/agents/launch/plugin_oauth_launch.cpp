#include "agents/launch/plugin_oauth_launch.hpp"

#include "agents/manifest/agent_manifest.hpp"
#include "agents/mcp/inline_configuration.hpp"
#include "agents/mcp/mcp_config_json.hpp"
#include "agents/mcp/workspace_mcp_files.hpp"

#include <utility>

#include <nlohmann/json.hpp>

namespace brindlemoor::agents {
namespace {

using nlohmann::json;

constexpr std::unexpected<McpConfigError> invalid_config{McpConfigError::invalid};

// The remote server of a connection that signs in by OAuth.
std::optional<PluginMcpServer> oauth_server(const PluginConnection& connection) {
  if (!connection.connected || !connection.enabled || connection.transport != "http") return std::nullopt;
  const json configuration = plugin_connection_configuration(connection);
  const auto mode = configuration.find("authMode");
  if (mode == configuration.end() || *mode != "oauth") return std::nullopt;
  auto url = remote_plugin_url(configuration);
  if (!url) return std::nullopt;
  PluginMcpServer server;
  server.name = plugin_mcp_server_name(connection);
  server.transport = "http";
  server.url = std::move(url);
  return server;
}

// {key: {name: form}} as compact text.
std::expected<std::string, McpConfigError> single_server_config(std::string_view key, const std::string& name,
                                                                json form) {
  return serialize_mcp_config_json(json{{key, json{{name, std::move(form)}}}});
}

}  // namespace

std::expected<ConfigFileGuard, McpConfigError> write_plugin_oauth_config_file(const std::filesystem::path& folder,
                                                                              const std::filesystem::path& relative,
                                                                              const PluginMcpServer& server) {
  return merge_mcp_servers_into_json_file(folder, relative, json{{server.name, build_plugin_mcp_server_json(server)}},
                                          true);
}

std::expected<AgentPluginSignIn, McpConfigError> build_plugin_oauth_launch(AgentKind kind,
                                                                           const PluginConnection& connection,
                                                                           const std::filesystem::path& folder) {
  const auto& facts = agent_adapter_manifest_entry(kind).launch;
  if (!facts.signs_in_plugins) return invalid_config;
  auto server = oauth_server(connection);
  if (!server) return invalid_config;
  const std::string& name = server->name;

  AgentPluginSignIn sign_in;
  sign_in.server_name = name;
  switch (facts.mcp) {
    case McpForm::codex_overrides: {
      const auto url = quote_json_string(*server->url);
      if (!url) return invalid_config;
      sign_in.args = {"-c", "mcp_servers." + name + ".url=" + *url, "mcp", "login", name};
      sign_in.message =
          "Complete the provider sign-in in your browser. Codex stores this MCP authorization for future Codex "
          "terminals.";
      break;
    }
    case McpForm::claude_config_argument: {
      auto config = single_server_config("mcpServers", name, build_plugin_mcp_server_json(*server));
      if (!config) return invalid_config;
      sign_in.args = {"--mcp-config", std::move(*config)};
      sign_in.message = "In Claude Code, run /mcp, select " + name +
                        ", and choose Authenticate. Complete the provider sign-in in your browser.";
      break;
    }
    case McpForm::opencode_config_variable: {
      const json config{{"mcp", json{{name, build_opencode_mcp_server_json(*server, false)}}}};
      if (!set_inline_configuration(sign_in.environment, opencode_configuration_variable, config)) {
        return invalid_config;
      }
      sign_in.args = {"mcp", "auth", name};
      sign_in.message =
          "Complete the provider sign-in in your browser. OpenCode stores this MCP authorization for future OpenCode "
          "terminals.";
      break;
    }
    case McpForm::allowed_names_json_file: {
      auto guard = write_plugin_oauth_config_file(folder, facts.mcp_config_file, *server);
      if (!guard) return std::unexpected(guard.error());
      sign_in.args = {"--allowed-mcp-server-names", name};
      sign_in.guard = std::move(*guard);
      sign_in.message =
          "In Gemini CLI, run /mcp auth " + name + ", then complete the provider sign-in in your browser.";
      break;
    }
    case McpForm::approving_json_file: {
      auto guard = write_plugin_oauth_config_file(folder, facts.mcp_config_file, *server);
      if (!guard) return std::unexpected(guard.error());
      sign_in.args = {"mcp", "login", name};
      sign_in.guard = std::move(*guard);
      sign_in.message =
          "Complete the provider sign-in in your browser. Cursor stores this MCP authorization for future Cursor "
          "Agent terminals.";
      break;
    }
    default:
      return invalid_config;
  }
  return sign_in;
}

}  // namespace brindlemoor::agents
