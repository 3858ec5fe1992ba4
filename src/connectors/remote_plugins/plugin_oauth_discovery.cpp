#include "connectors/remote_plugins/plugin_oauth_discovery.hpp"

#include <vector>

#include "connectors/remote_plugins/plugin_oauth_url.hpp"
#include "connectors/remote_plugins/provider_reply.hpp"
#include "connectors/remote_plugins/remote_endpoint.hpp"
#include "jsonrpc/envelope.hpp"
#include "support/text/ascii_text.hpp"
#include "support/text/utf8.hpp"

namespace brindlemoor::connectors {
namespace {

using nlohmann::json;

constexpr std::string_view unreachable_server = "The remote MCP server could not be reached.";
constexpr std::string_view unsafe_resource = "The MCP provider advertised an unsafe protected resource.";
constexpr std::string_view no_server_metadata = "The MCP provider does not publish OAuth authorization metadata.";
constexpr std::string_view unsafe_endpoint = "The MCP provider advertised an unsafe OAuth endpoint.";
constexpr std::string_view metadata_unreachable = "The MCP provider OAuth metadata could not be reached.";
constexpr std::string_view metadata_unavailable = "The MCP provider OAuth metadata is unavailable.";
constexpr std::string_view metadata_invalid = "The MCP provider returned invalid OAuth metadata.";

// The first WWW-Authenticate of the reply, or empty when it is missing or
// holds anything but TAB and visible ASCII.
std::string challenge_of(const http_client::HttpResponse& reply) {
  for (const auto& [name, value] : reply.headers) {
    if (!support::equals_ascii_case_insensitive(name, "www-authenticate")) continue;
    for (const char c : value) {
      const auto byte = static_cast<unsigned char>(c);
      if (byte != '\t' && (byte < 0x20 || byte > 0x7E)) return {};
    }
    return value;
  }
  return {};
}

std::string strip_slashes(std::string_view text, bool trailing) {
  while (!text.empty() && text.front() == '/') text.remove_prefix(1);
  while (trailing && !text.empty() && text.back() == '/') text.remove_suffix(1);
  return std::string(text);
}

std::optional<json> first_document(http_client::HttpClient& client, const std::vector<std::string>& candidates) {
  for (const auto& url : candidates) {
    if (auto document = fetch_oauth_metadata(client, url)) return std::move(*document);
  }
  return std::nullopt;
}

std::expected<http_client::HttpResponse, std::string> probe(http_client::HttpClient& client,
                                                            const std::string& endpoint) {
  // One initialize, for the challenge of the refusal: no answer is read.
  const json body = jsonrpc::request_envelope(1, "initialize",
                                              json{{"capabilities", json::object()},
                                                   {"clientInfo", {{"name", "Brindlemoor"}, {"version", "0.1"}}},
                                                   {"protocolVersion", "2025-06-18"}});
  auto reply = client.post(
      endpoint, {{"Accept", "application/json, text/event-stream"}, {"Content-Type", "application/json"}}, body.dump());
  if (!reply) return std::unexpected(std::string(unreachable_server));
  if (reply->status >= 200 && reply->status <= 299) return std::unexpected(std::string(plugin_oauth_not_requested));
  return std::move(*reply);
}

}  // namespace

std::optional<std::string> parse_www_authenticate_param(std::string_view header, std::string_view name) {
  std::size_t start = 0;
  while (start <= header.size()) {
    const auto comma = header.find(',', start);
    std::string_view piece =
        header.substr(start, comma == std::string_view::npos ? std::string_view::npos : comma - start);
    start = comma == std::string_view::npos ? header.size() + 1 : comma + 1;
    piece = support::trim_white_space(piece);
    if (piece.size() >= 7 && piece.starts_with("Bearer ")) piece = support::trim_white_space(piece.substr(7));
    const auto equals = piece.find('=');
    if (equals == std::string_view::npos) continue;
    if (!support::equals_ascii_case_insensitive(support::trim_white_space(piece.substr(0, equals)), name)) continue;
    std::string_view value = support::trim_white_space(piece.substr(equals + 1));
    while (!value.empty() && value.front() == '"') value.remove_prefix(1);
    while (!value.empty() && value.back() == '"') value.remove_suffix(1);
    std::string out;
    for (std::size_t i = 0; i < value.size(); ++i) {
      if (value[i] == '\\' && i + 1 < value.size() && value[i + 1] == '"') {
        out += '"';
        ++i;
      } else {
        out += value[i];
      }
    }
    return out;
  }
  return std::nullopt;
}

std::expected<json, std::string> fetch_oauth_metadata(http_client::HttpClient& client, const std::string& url) {
  const auto safe = parse_remote_endpoint_url(url);
  if (!safe) return std::unexpected(std::string(unsafe_endpoint));
  auto reply = client.get(*safe, {{"Accept", "application/json"}});
  if (!reply) return std::unexpected(request_failure_text(reply.error(), metadata_unreachable));
  if (reply->status < 200 || reply->status > 299) return std::unexpected(std::string(metadata_unavailable));
  auto text = read_limited_response_text(*reply);
  if (!text) return std::unexpected(std::move(text.error()));
  json value = json::parse(*text, nullptr, false);
  if (value.is_discarded()) return std::unexpected(std::string(metadata_invalid));
  return value;
}

std::optional<std::string> optional_metadata_url(const json& value, std::string_view member) {
  if (!value.is_object()) return std::nullopt;
  const auto found = value.find(member);
  if (found == value.end() || !found->is_string()) return std::nullopt;
  return parse_remote_endpoint_url(found->get_ref<const std::string&>());
}

std::expected<std::string, std::string> required_metadata_url(const json& value, std::string_view member) {
  if (auto url = optional_metadata_url(value, member)) return std::move(*url);
  return std::unexpected("The MCP provider advertised an invalid " + std::string(member) + ".");
}

std::expected<PluginOAuthMetadata, std::string> discover_plugin_oauth_metadata(http_client::HttpClient& client,
                                                                               const std::string& endpoint) {
  auto reply = probe(client, endpoint);
  if (!reply) return std::unexpected(std::move(reply.error()));
  const std::string challenge = challenge_of(*reply);
  const auto resource_metadata = parse_www_authenticate_param(challenge, "resource_metadata");

  const std::string origin = url_origin(endpoint);
  std::vector<std::string> resource_candidates;
  if (resource_metadata) resource_candidates.push_back(*resource_metadata);
  if (const std::string path = strip_slashes(url_path(endpoint), false); !path.empty()) {
    resource_candidates.push_back(origin + "/.well-known/oauth-protected-resource/" + path);
  }
  resource_candidates.push_back(origin + "/.well-known/oauth-protected-resource");
  const std::optional<json> resource_document = first_document(client, resource_candidates);

  std::string resource = endpoint;
  std::string authorization_server = origin;
  if (resource_document && resource_document->is_object()) {
    if (const auto found = resource_document->find("resource");
        found != resource_document->end() && found->is_string()) {
      resource = found->get<std::string>();
    }
    if (const auto servers = resource_document->find("authorization_servers");
        servers != resource_document->end() && servers->is_array() && !servers->empty() &&
        servers->front().is_string()) {
      if (auto server = parse_remote_endpoint_url(servers->front().get_ref<const std::string&>())) {
        authorization_server = std::move(*server);
      }
    }
  }
  if (!parse_remote_endpoint_url(resource)) return std::unexpected(std::string(unsafe_resource));

  const std::string server_origin = url_origin(authorization_server);
  const std::string server_path = strip_slashes(url_path(authorization_server), true);
  const std::vector<std::string> server_candidates =
      server_path.empty()
          ? std::vector<std::string>{server_origin + "/.well-known/oauth-authorization-server",
                                     server_origin + "/.well-known/openid-configuration"}
          : std::vector<std::string>{server_origin + "/.well-known/oauth-authorization-server/" + server_path,
                                     server_origin + "/" + server_path + "/.well-known/openid-configuration"};
  const std::optional<json> server_document = first_document(client, server_candidates);
  if (!server_document) return std::unexpected(std::string(no_server_metadata));

  auto authorization_endpoint = required_metadata_url(*server_document, "authorization_endpoint");
  if (!authorization_endpoint) return std::unexpected(std::move(authorization_endpoint.error()));
  auto token_endpoint = required_metadata_url(*server_document, "token_endpoint");
  if (!token_endpoint) return std::unexpected(std::move(token_endpoint.error()));
  return PluginOAuthMetadata{.authorization_endpoint = std::move(*authorization_endpoint),
                             .token_endpoint = std::move(*token_endpoint),
                             .registration_endpoint = optional_metadata_url(*server_document, "registration_endpoint"),
                             .revocation_endpoint = optional_metadata_url(*server_document, "revocation_endpoint"),
                             .resource = std::move(resource),
                             .scope = parse_www_authenticate_param(challenge, "scope")};
}

}  // namespace brindlemoor::connectors
