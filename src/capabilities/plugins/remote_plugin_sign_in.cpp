#include "capabilities/plugins/remote_plugin_sign_in.hpp"

#include <optional>
#include <utility>

#include "capabilities/plugins/connection_configurations.hpp"
#include "capabilities/store/capability_store.hpp"
#include "capabilities/store/storage_messages.hpp"
#include "connectors/common/connector_http_clients.hpp"
#include "connectors/common/credential_text.hpp"
#include "connectors/remote_plugins/plugin_oauth_callback.hpp"
#include "connectors/remote_plugins/plugin_oauth_discovery.hpp"
#include "connectors/remote_plugins/plugin_oauth_registration.hpp"
#include "connectors/remote_plugins/plugin_oauth_tokens.hpp"
#include "connectors/remote_plugins/plugin_oauth_url.hpp"
#include "connectors/remote_plugins/remote_endpoint.hpp"
#include "platform/credentials/open_credential_vault.hpp"
#include "platform/desktop/desktop_services.hpp"
#include "platform/net/loopback_listener.hpp"
#include "records/product_auth_error.hpp"
#include "storage/secrets/credentials.hpp"
#include "support/encoding/form_encoding.hpp"
#include "support/random/random_text.hpp"
#include "support/random/uuid.hpp"
#include "support/text/time_text.hpp"
#include "support/text/utf8.hpp"

namespace brindlemoor::capabilities {
namespace {

constexpr std::string_view invalid_request = "The plugin OAuth request is invalid.";
constexpr std::string_view connection_gone = "The plugin connection no longer exists.";
constexpr std::string_view not_hosted_oauth = "This plugin is not configured for hosted OAuth.";
constexpr std::string_view invalid_endpoint = "The plugin MCP endpoint is invalid.";
constexpr std::string_view client_unavailable = "Brindlemoor could not initialize the plugin connection.";
constexpr std::string_view no_callback_listener = "Brindlemoor could not open the local plugin OAuth callback.";
constexpr std::string_view invalid_authorization_endpoint = "The provider authorization endpoint is invalid.";
constexpr std::string_view browser_failed = "Brindlemoor could not open the provider authorization page.";
constexpr std::string_view redirect_mismatch = "The plugin OAuth redirect did not match.";
constexpr std::string_view invalid_token = "The provider returned an invalid OAuth token.";
constexpr std::size_t given_client_id_limit = 2048;
constexpr std::size_t given_client_secret_limit = 4096;
constexpr std::size_t token_limit = 16384;

using Failure = std::unexpected<std::string>;

Failure fail(std::string_view text) { return Failure(std::string(text)); }

std::string secure_storage_text() {
  return std::string(account::product_auth_error_text(account::ProductAuthError::SecureStorage).message);
}

// An empty text counts as absent.
std::optional<std::string> given(const std::optional<std::string>& text) {
  return text && !text->empty() ? text : std::nullopt;
}

struct Client {
  std::string id;
  std::optional<std::string> secret;
};

std::string authorization_address(const connectors::PluginOAuthMetadata& metadata, const Client& client,
                                  const std::string& challenge, const std::string& redirect_uri,
                                  const std::string& state) {
  std::vector<std::pair<std::string, std::string>> pairs = {{"client_id", client.id},
                                                            {"code_challenge", challenge},
                                                            {"code_challenge_method", "S256"},
                                                            {"redirect_uri", redirect_uri},
                                                            {"resource", metadata.resource},
                                                            {"response_type", "code"},
                                                            {"state", state}};
  if (metadata.scope) pairs.emplace_back("scope", *metadata.scope);
  return connectors::append_query(metadata.authorization_endpoint, support::form_body(pairs));
}

}  // namespace

std::expected<void, std::string> connect_remote_plugin_oauth(core::ApplicationState& state,
                                                             const ConnectRemotePluginOAuthRequest& request) {
  const auto client_id = given(request.client_id);
  const auto client_secret = given(request.client_secret);
  if (!support::parse_uuid(request.id) ||
      (client_id && !connectors::is_valid_plugin_text(*client_id, given_client_id_limit)) ||
      (client_secret && !connectors::is_valid_plugin_text(*client_secret, given_client_secret_limit))) {
    return fail(invalid_request);
  }

  auto connections = storage_result_to_message(list_plugin_connections(*state.database));
  if (!connections) return Failure(std::move(connections.error()));
  auto row = find_plugin_connection_by_id(std::move(*connections), request.id);
  if (!row) return fail(connection_gone);
  const auto& configuration = row->configuration;
  const auto mode = configuration.is_object() ? configuration.find("authMode") : configuration.end();
  if (row->transport != "http" || !configuration.is_object() || mode == configuration.end() || !mode->is_string() ||
      (*mode != hosted_sign_in_mode && *mode != "oauth")) {
    return fail(not_hosted_oauth);
  }
  const auto url = configuration.find("url");
  const auto endpoint = url != configuration.end() && url->is_string()
                            ? connectors::parse_remote_endpoint_url(url->get_ref<const std::string&>())
                            : std::nullopt;
  if (!endpoint) return fail(invalid_endpoint);

  auto http = connectors::build_remote_oauth_http_client();
  if (!http) return fail(client_unavailable);
  auto metadata = connectors::discover_plugin_oauth_metadata(*http, *endpoint);
  if (!metadata) return Failure(std::move(metadata.error()));

  // Released on every path out of the attempt.
  auto listener = platform::bind_loopback_listener();
  if (!listener) return fail(no_callback_listener);
  const std::string redirect_uri = connectors::plugin_redirect_uri(listener->port);

  Client client;
  if (client_id && !support::trim_white_space(*client_id).empty()) {
    client = {std::string(support::trim_white_space(*client_id)), client_secret};
  } else {
    auto registered = connectors::register_plugin_oauth_client(*http, *metadata, redirect_uri);
    if (!registered) return Failure(std::move(registered.error()));
    client = {std::move(registered->client_id), std::move(registered->client_secret)};
  }

  const std::string verifier = support::random_base64url(48);
  const std::string challenge = support::pkce_s256_challenge(verifier);
  const std::string attempt_state = support::random_base64url(32);

  if (!connectors::parse_remote_endpoint_url(metadata->authorization_endpoint)) {
    return fail(invalid_authorization_endpoint);
  }
  const std::string address = authorization_address(*metadata, client, challenge, redirect_uri, attempt_state);
  const auto services = platform::desktop_services();
  if (!services || !services->opener || !services->opener->open(address)) return fail(browser_failed);

  auto callback = connectors::wait_for_plugin_oauth_callback(*listener, attempt_state);
  if (!callback) return Failure(std::move(callback.error()));
  if (callback->redirect_uri != redirect_uri) return fail(redirect_mismatch);

  auto tokens = connectors::exchange_plugin_oauth_code(*http, *metadata, client.id, client.secret, callback->code,
                                                       verifier, redirect_uri);
  if (!tokens) return Failure(std::move(tokens.error()));
  if (!connectors::is_valid_plugin_text(tokens->access_token, token_limit) ||
      (tokens->refresh_token && !connectors::is_valid_plugin_text(*tokens->refresh_token, token_limit))) {
    return fail(invalid_token);
  }

  const connectors::PluginOAuthCredential credential{
      .client_id = client.id,
      .client_secret = client.secret,
      .access_token = tokens->access_token,
      .refresh_token = tokens->refresh_token,
      .token_endpoint = metadata->token_endpoint,
      .revocation_endpoint = metadata->revocation_endpoint,
      .endpoint = *endpoint,
      .scope = tokens->scope ? tokens->scope : metadata->scope,
      .expires_at = connectors::plugin_token_expiry(support::unix_time_now_secs(), tokens->expires_in)};
  auto text = connectors::encode_plugin_oauth_credential(credential);
  if (!text) return Failure(std::move(text.error()));
  auto vault = platform::open_credential_vault(*state.data_dir);
  if (!vault || !storage::write_credential_string(**vault, row->id, *text)) return Failure(secure_storage_text());

  row->configuration.update(support::write_record<nlohmann::json>(SignInMode{}));
  row->connected = true;
  row->enabled = true;
  row->health = "connected";
  row->updated_at = support::now_rfc3339_offset();
  return storage_result_to_message(upsert_plugin_connection(*state.database, *row));
}

}  // namespace brindlemoor::capabilities
