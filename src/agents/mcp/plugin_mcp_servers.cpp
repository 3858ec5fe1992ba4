#include "agents/mcp/plugin_mcp_servers.hpp"

#include "support/encoding/sha256.hpp"
#include "support/json/json_text.hpp"
#include "support/text/ascii_text.hpp"
#include "support/text/utf8.hpp"

#include <algorithm>
#include <array>

#include <nlohmann/json.hpp>

namespace brindlemoor::agents {
namespace {

using nlohmann::json;

constexpr std::size_t max_slug_characters = 36;
constexpr std::size_t name_hash_digits = 20;
constexpr std::size_t max_argument_bytes = 4096;
constexpr std::size_t max_remote_url_bytes = 2048;
constexpr std::string_view bearer_variable_prefix = "BRINDLEMOOR_MCP_BEARER_";

bool holds_nul_or_line_break(std::string_view text) {
  return text.find_first_of(std::string_view("\0\r\n", 3)) != std::string_view::npos;
}

bool is_ascii_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_digit_character(char c) { return c >= '0' && c <= '9'; }

const json* string_member(const json& configuration, std::string_view key) {
  const auto found = configuration.find(key);
  return found != configuration.end() && found->is_string() ? &*found : nullptr;
}

std::string string_or_empty(const json& configuration, std::string_view key) {
  const json* value = string_member(configuration, key);
  return value ? value->get<std::string>() : std::string();
}

bool is_channel_id(std::string_view text) {
  return text.size() >= 16 && text.size() <= 64 && std::ranges::all_of(text, [](char c) {
           return is_ascii_letter(c) || is_digit_character(c) || c == '_' || c == '-';
         });
}

// Plain http only to the loopback address or name with a port: what follows
// the colon must be the port and then the end or the path, so that a host
// name can never hide behind user information ("http://localhost:@host").
bool is_loopback_http_url(std::string_view url) {
  for (const std::string_view prefix : {"http://127.0.0.1:", "http://localhost:"}) {
    if (!url.starts_with(prefix)) continue;
    const std::string_view rest = url.substr(prefix.size());
    const auto port_end = std::ranges::find_if_not(rest, is_digit_character);
    return port_end != rest.begin() &&
           (port_end == rest.end() || *port_end == '/' || *port_end == '?' || *port_end == '#');
  }
  return false;
}

std::optional<PluginMcpServer> local_plugin_server(const json& configuration) {
  const json* command = string_member(configuration, "command");
  if (!command) return std::nullopt;
  const auto& text = command->get_ref<const std::string&>();
  if (text.size() > max_argument_bytes || support::trim_white_space(text).empty() || holds_nul_or_line_break(text)) {
    return std::nullopt;
  }
  PluginMcpServer server;
  server.transport = "stdio";
  server.command = text;
  if (const auto args = configuration.find("args"); args != configuration.end() && args->is_array()) {
    for (const auto& arg : *args) {
      if (!arg.is_string()) continue;
      const auto& value = arg.get_ref<const std::string&>();
      if (value.size() <= max_argument_bytes && !holds_nul_or_line_break(value)) server.args.push_back(value);
    }
  }
  return server;
}

// The variable is only ever made of upper-case letters, digits and "_", so
// that an odd connection id can never shape another variable or a command.
std::optional<std::string> bearer_variable_name(std::string_view connection_id) {
  std::string name(bearer_variable_prefix);
  for (const char c : connection_id) {
    if (c == '-' || c == '_') {
      name += '_';
    } else if (is_ascii_letter(c) || is_digit_character(c)) {
      name += support::ascii_upper(c);
    } else {
      return std::nullopt;
    }
  }
  if (connection_id.empty()) return std::nullopt;
  return name;
}

PluginMcpServer service_mode_server(const std::string& program, std::vector<std::string> args) {
  PluginMcpServer server;
  server.transport = "stdio";
  server.args = std::move(args);
  server.command = program;
  return server;
}

template <class Hook, class... Args>
auto ask(const Hook& hook, const Args&... args) -> decltype(hook(args...)) {
  if (!hook) return {};
  return hook(args...);
}

std::optional<PluginMcpServer> plugin_server(const McpServerEntry& entry, const PluginConnection& connection,
                                             const json& configuration, const PluginConnectionChecks& checks) {
  const auto program = path_text(entry.program_path);
  if (!program) return std::nullopt;
  const std::string auth_mode = string_or_empty(configuration, "authMode");
  const std::string& id = connection.id;

  if (connection.transport == "builtin" && connection.plugin_id == "youtube") {
    const std::string channel = string_or_empty(configuration, "channelId");
    const std::string pack = string_or_empty(configuration, "permissionPack");
    const auto root = path_text(entry.root);
    if (!ask(checks.youtube_ready, connection) || !is_channel_id(channel) || !is_youtube_permission_pack(pack) ||
        !entry.root.is_absolute() || !root) {
      return std::nullopt;
    }
    return service_mode_server(*program, {"--brindlemoor-youtube-mcp", "--connection", id, "--channel", channel,
                                          "--permission", pack, "--root", *root});
  }
  if (connection.transport == "builtin" && connection.plugin_id == "gmail") {
    const json* pack = string_member(configuration, "permissionPack");
    if (!ask(checks.gmail_ready, connection) || !pack) return std::nullopt;
    return service_mode_server(
        *program, {"--brindlemoor-gmail-mcp", "--connection", id, "--permission", pack->get<std::string>()});
  }
  if (connection.transport == "http" && auth_mode == "brindlemoor-oauth") {
    if (!ask(checks.remote_oauth_connected, connection)) return std::nullopt;
    return service_mode_server(*program, {"--brindlemoor-remote-oauth-mcp", "--connection", id});
  }
  if (connection.transport == "http" && auth_mode == "bearer") {
    // The bridge reads the token from the credential store itself.
    const json* url = string_member(configuration, "url");
    const auto endpoint = url ? ask(checks.remote_endpoint, url->get<std::string>()) : std::nullopt;
    if (!endpoint || !ask(checks.bearer_credential, id)) return std::nullopt;
    return service_mode_server(*program,
                               {"--brindlemoor-remote-bearer-mcp", "--connection", id, "--endpoint", *endpoint});
  }
  if (connection.transport == "stdio" && auth_mode == "bearer") {
    auto token = ask(checks.bearer_credential, id);
    auto variable = bearer_variable_name(id);
    if (!token || !variable || holds_nul_or_line_break(*token)) return std::nullopt;
    auto server = local_plugin_server(configuration);
    if (!server) return std::nullopt;
    server->bearer_token_env_var = std::move(variable);
    server->bearer_token = std::move(token);
    return server;
  }
  if (connection.transport == "http") {
    auto url = remote_plugin_url(configuration);
    if (!url) return std::nullopt;
    PluginMcpServer server;
    server.transport = "http";
    server.url = std::move(url);
    return server;
  }
  if (connection.transport == "stdio") return local_plugin_server(configuration);
  return std::nullopt;
}

}  // namespace

json plugin_connection_configuration(const PluginConnection& connection) {
  auto document = support::parse_json_document(connection.configuration_json, support::DuplicateKeys::keep_last);
  if (!document || !document->value.is_object()) return json::object();
  return std::move(document->value);
}

std::optional<std::string> remote_plugin_url(const json& configuration) {
  const json* value = string_member(configuration, "url");
  if (!value) return std::nullopt;
  const auto& url = value->get_ref<const std::string&>();
  if (url.size() > max_remote_url_bytes || holds_nul_or_line_break(url)) return std::nullopt;
  if (url.starts_with("https://") || is_loopback_http_url(url)) return url;
  return std::nullopt;
}

bool is_youtube_permission_pack(std::string_view text) {
  return text == "upload" || text == "manage" || text == "revenue" || text == "analytics";
}

std::string plugin_mcp_server_name(const PluginConnection& connection) {
  // One "_" per character that is not an ASCII letter or digit: the bytes
  // that continue a multi-byte character add nothing.
  std::string slug;
  for (const char c : connection.plugin_id) {
    if (is_ascii_letter(c)) {
      slug += support::ascii_lower(c);
    } else if (is_digit_character(c)) {
      slug += c;
    } else if (!support::is_continuation_byte(c)) {
      slug += '_';
    }
  }
  const auto first = slug.find_first_not_of('_');
  slug = first == std::string::npos ? std::string() : slug.substr(first, slug.find_last_not_of('_') - first + 1);
  slug.resize(std::min(slug.size(), max_slug_characters));

  const std::string hash = support::sha256_hex(connection.id).substr(0, name_hash_digits);
  return slug.empty() ? "brindlemoor_" + hash : "brindlemoor_" + slug + "__" + hash;
}

McpServerEntry build_agent_mcp_servers(McpServerEntry entry, std::span<const PluginConnection> connections,
                                       bool plugin_flag, bool full_access, const PluginConnectionChecks& checks) {
  entry.plugin_servers.clear();
  for (const auto& connection : connections) {
    if (!connection.connected || !connection.enabled || connection.tool_policy == "deny") continue;
    if (connection.transport == "builtin" && connection.plugin_id != "youtube" && connection.plugin_id != "gmail") {
      continue;
    }
    auto server = plugin_server(entry, connection, plugin_connection_configuration(connection), checks);
    if (!server) continue;
    server->name = plugin_mcp_server_name(connection);
    server->approve_tools = plugin_flag && (full_access || connection.tool_policy == "allow");
    entry.plugin_servers.push_back(std::move(*server));
  }
  return entry;
}

}  // namespace brindlemoor::agents
