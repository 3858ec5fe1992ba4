#pragma once
// Which of the user's plug-in connections become MCP servers of a launched
// agent, and in what form: local processes (the plug-in's own command, or a
// service mode of the system's executable for the built-in connectors and
// the remote bridges) or remote servers reached by URL.

#include "agents/mcp/mcp_server_entry.hpp"

#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

namespace brindlemoor::agents {

// The fields of a plug-in connection record that decide its server.
struct PluginConnection {
  std::string id;
  std::string plugin_id;
  // "stdio", "http" or "builtin".
  std::string transport;
  // The stored configuration object; members read: "authMode", "url",
  // "command", "args", "channelId", "permissionPack".
  std::string configuration_json;
  bool connected = false;
  bool enabled = false;
  // "deny" and "allow" have a meaning here.
  std::string tool_policy{};
};

// What the plug-in and connector subsystems and the credential store know
// about a connection. A hook left empty answers "not ready" or "none", so the
// connections that need it are left out.
struct PluginConnectionChecks {
  // The bearer credential stored under the connection id; a failed read is none.
  std::function<std::optional<std::string>(std::string_view connection_id)> bearer_credential;
  std::function<bool(const PluginConnection&)> youtube_ready;
  std::function<bool(const PluginConnection&)> gmail_ready;
  std::function<bool(const PluginConnection&)> remote_oauth_connected;
  // The normalised text of a URL accepted as a remote MCP endpoint (schemes
  // http, https, ws, wss), or none.
  std::function<std::optional<std::string>(std::string_view url)> remote_endpoint;
};

// "brindlemoor_", a slug of the plug-in id (at most 36 characters), "__" and
// the first 20 hex digits of the SHA-256 of the connection id; without the
// slug and "__" when the slug is empty.
std::string plugin_mcp_server_name(const PluginConnection& connection);

// The connection's stored configuration; an empty object when it is no JSON object.
nlohmann::json plugin_connection_configuration(const PluginConnection& connection);

// The configuration's "url" when a remote server may be reached at it:
// "https://", or plain http to the loopback address or name with a port; at
// most 2048 bytes, without NUL, CR or LF.
std::optional<std::string> remote_plugin_url(const nlohmann::json& configuration);

// "upload", "manage", "revenue" or "analytics".
bool is_youtube_permission_pack(std::string_view text);

// The entry with its plug-in servers replaced by those the connections yield,
// in their order; a connection that yields nothing is left out silently.
// `plugin_flag` lets tool policies approve tools at all; `full_access`
// approves every server's tools.
McpServerEntry build_agent_mcp_servers(McpServerEntry entry, std::span<const PluginConnection> connections,
                                       bool plugin_flag, bool full_access, const PluginConnectionChecks& checks);

}  // namespace brindlemoor::agents
