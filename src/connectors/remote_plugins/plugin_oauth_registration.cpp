#include "connectors/remote_plugins/plugin_oauth_registration.hpp"

#include <nlohmann/json.hpp>

#include "connectors/common/credential_text.hpp"
#include "connectors/remote_plugins/provider_reply.hpp"

namespace brindlemoor::connectors {
namespace {

using nlohmann::json;

constexpr std::string_view registration_unreachable = "The provider OAuth client registration could not be reached.";
constexpr std::string_view registration_rejected =
    "The provider rejected automatic OAuth client registration. Use an API key where offered, or a "
    "provider-approved OAuth client.";
constexpr std::string_view registration_invalid = "The provider returned an invalid OAuth client registration.";
constexpr std::string_view registration_without_id = "The provider did not return an OAuth client ID.";
constexpr std::size_t registered_id_limit = 2048;
constexpr std::size_t registered_secret_limit = 4096;

}  // namespace

std::expected<PluginOAuthClient, std::string> register_plugin_oauth_client(http_client::HttpClient& client,
                                                                           const PluginOAuthMetadata& metadata,
                                                                           const std::string& redirect_uri) {
  if (!metadata.registration_endpoint) return std::unexpected(std::string(plugin_registration_unavailable));
  json body = {{"client_name", "Brindlemoor Desktop"},
               {"client_uri", product_web_address},
               {"grant_types", {"authorization_code", "refresh_token"}},
               {"redirect_uris", {redirect_uri}},
               {"response_types", {"code"}},
               {"token_endpoint_auth_method", "none"}};
  if (metadata.scope) body["scope"] = *metadata.scope;
  auto reply = client.post(*metadata.registration_endpoint,
                           {{"Accept", "application/json"}, {"Content-Type", "application/json"}}, body.dump());
  if (!reply) return std::unexpected(request_failure_text(reply.error(), registration_unreachable));
  if (reply->status < 200 || reply->status > 299) return std::unexpected(std::string(registration_rejected));
  auto text = read_limited_response_text(*reply);
  if (!text) return std::unexpected(std::move(text.error()));
  const json value = json::parse(*text, nullptr, false);
  if (value.is_discarded()) return std::unexpected(std::string(registration_invalid));
  const auto id = value.is_object() ? value.find("client_id") : value.end();
  if (!value.is_object() || id == value.end() || !id->is_string() ||
      !is_valid_plugin_text(id->get_ref<const std::string&>(), registered_id_limit)) {
    return std::unexpected(std::string(registration_without_id));
  }
  PluginOAuthClient registered{.client_id = id->get<std::string>(), .client_secret = std::nullopt};
  if (const auto secret = value.find("client_secret");
      secret != value.end() && secret->is_string() &&
      is_valid_plugin_text(secret->get_ref<const std::string&>(), registered_secret_limit)) {
    registered.client_secret = secret->get<std::string>();
  }
  return registered;
}

}  // namespace brindlemoor::connectors
