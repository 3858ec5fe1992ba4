#include "connectors/remote_plugins/remote_plugin_bridge.hpp"

#include <limits>
#include <mutex>

#include "connectors/common/connector_http_clients.hpp"
#include "connectors/common/credential_text.hpp"
#include "connectors/remote_plugins/plugin_oauth_credential.hpp"
#include "connectors/remote_plugins/plugin_oauth_tokens.hpp"
#include "connectors/remote_plugins/provider_reply.hpp"
#include "connectors/remote_plugins/remote_mcp_bridge.hpp"
#include "records/product_auth_error.hpp"
#include "storage/secrets/credentials.hpp"
#include "support/encoding/form_encoding.hpp"
#include "support/random/random_text.hpp"

namespace brindlemoor::connectors {
namespace {

constexpr std::size_t plugin_secret_limit = 16384;
constexpr std::uint64_t default_token_lifetime = 3600;

constexpr std::string_view api_key_unavailable = "The plugin API key is unavailable. Reconnect the plugin.";
constexpr std::string_view authorization_unavailable = "The plugin authorization is unavailable. Reconnect the plugin.";
constexpr std::string_view client_unavailable = "Brindlemoor could not initialize the plugin connection.";
constexpr std::string_view cannot_refresh =
    "The plugin authorization expired and cannot be refreshed. Reconnect the plugin.";
constexpr std::string_view refresh_unreachable = "The plugin authorization could not be refreshed.";
constexpr std::string_view authorization_expired = "The plugin authorization expired. Reconnect the plugin.";
constexpr std::string_view invalid_refresh_response = "The provider returned an invalid refresh response.";
constexpr std::string_view invalid_refreshed_token = "The provider returned an invalid refreshed token.";
constexpr std::string_view refreshed_unstorable = "The refreshed plugin authorization could not be stored.";

std::string storage_failure_text(account::ProductAuthError error) {
  return std::string(account::product_auth_error_text(error).message);
}

std::expected<PluginOAuthCredential, std::string> bearer_record(platform::CredentialVault& vault,
                                                                std::string_view connection_id,
                                                                const std::string& endpoint) {
  auto secret = storage::read_credential_string(vault, connection_id);
  if (!secret) return std::unexpected(storage_failure_text(secret.error()));
  if (!*secret || !is_valid_plugin_text(**secret, plugin_secret_limit)) {
    return std::unexpected(std::string(api_key_unavailable));
  }
  PluginOAuthCredential record;
  record.client_id = "brindlemoor-bearer";
  record.access_token = std::move(**secret);
  record.token_endpoint = endpoint;
  record.endpoint = endpoint;
  // Never renewed: it lapses at the end of time.
  record.expires_at = std::numeric_limits<std::uint64_t>::max();
  return record;
}

std::expected<PluginOAuthCredential, std::string> oauth_record(platform::CredentialVault& vault,
                                                               std::string_view connection_id) {
  auto loaded = load_plugin_oauth_credential(vault, connection_id);
  if (!loaded) return std::unexpected(std::move(loaded.error()));
  if (!*loaded) return std::unexpected(std::string(authorization_unavailable));
  return std::move(**loaded);
}

std::uint64_t seconds_from_now(std::uint64_t seconds) {
  const auto now = static_cast<std::uint64_t>(std::max<std::int64_t>(support::unix_time_now_secs(), 0));
  const std::uint64_t max = std::numeric_limits<std::uint64_t>::max();
  return now > max - seconds ? max : now + seconds;
}

// The bridge's authorisation, renewed in place when it is about to lapse.
class BridgeAuthorization {
 public:
  BridgeAuthorization(platform::CredentialVault& vault, std::string connection_id, PluginOAuthCredential record,
                      http_client::HttpClient& client)
      : vault_(vault), connection_id_(std::move(connection_id)), record_(std::move(record)), client_(client) {}

  std::expected<RemoteMcpAccess, std::string> access() {
    std::lock_guard lock(mutex_);
    if (seconds_from_now(plugin_token_renewal_margin) >= record_.expires_at) {
      if (auto renewed = renew(); !renewed) return std::unexpected(std::move(renewed.error()));
    }
    return RemoteMcpAccess{record_.endpoint, record_.access_token};
  }

 private:
  std::expected<void, std::string> renew() {
    if (!record_.refresh_token) return std::unexpected(std::string(cannot_refresh));
    std::vector<std::pair<std::string, std::string>> fields = {{"client_id", record_.client_id},
                                                               {"grant_type", "refresh_token"},
                                                               {"refresh_token", *record_.refresh_token},
                                                               {"resource", record_.endpoint}};
    if (record_.client_secret) fields.emplace_back("client_secret", *record_.client_secret);
    if (record_.scope) fields.emplace_back("scope", *record_.scope);
    auto reply = client_.post(record_.token_endpoint,
                              {{"Accept", "application/json"}, {"Content-Type", "application/x-www-form-urlencoded"}},
                              support::form_body(fields));
    if (!reply) return std::unexpected(request_failure_text(reply.error(), refresh_unreachable));
    if (reply->status < 200 || reply->status > 299) return std::unexpected(std::string(authorization_expired));
    auto text = read_limited_response_text(*reply);
    if (!text) return std::unexpected(std::move(text.error()));
    auto tokens = decode_plugin_token_response(*text);
    if (!tokens) return std::unexpected(std::string(invalid_refresh_response));
    if (!is_valid_plugin_text(tokens->access_token, plugin_secret_limit)) {
      return std::unexpected(std::string(invalid_refreshed_token));
    }
    record_.access_token = std::move(tokens->access_token);
    if (tokens->refresh_token) record_.refresh_token = std::move(tokens->refresh_token);
    if (tokens->scope) record_.scope = std::move(tokens->scope);
    record_.expires_at = seconds_from_now(tokens->expires_in.value_or(default_token_lifetime));
    // The renewed token is used from now on even when it cannot be kept;
    // only the message at hand fails.
    auto encoded = encode_plugin_oauth_credential(record_);
    if (!encoded) return std::unexpected(std::string(refreshed_unstorable));
    if (auto written = storage::write_credential_string(vault_, connection_id_, *encoded); !written) {
      return std::unexpected(storage_failure_text(written.error()));
    }
    return {};
  }

  platform::CredentialVault& vault_;
  std::string connection_id_;
  std::mutex mutex_;
  PluginOAuthCredential record_;
  http_client::HttpClient& client_;
};

}  // namespace

std::optional<std::string> run_remote_plugin_mcp_bridge(platform::CredentialVault& vault,
                                                        std::string_view connection_id,
                                                        const std::optional<std::string>& endpoint, int input,
                                                        int output) {
  auto record = endpoint ? bearer_record(vault, connection_id, *endpoint) : oauth_record(vault, connection_id);
  if (!record) return std::move(record.error());
  auto client = build_remote_oauth_http_client();
  if (!client) return std::string(client_unavailable);
  BridgeAuthorization authorization(vault, std::string(connection_id), std::move(*record), *client);
  return run_remote_mcp_bridge(input, output, remote_plugin_mcp_sentences(),
                               {.access = [&authorization] { return authorization.access(); }});
}

}  // namespace brindlemoor::connectors
