#include "capabilities/plugins/plugin_revocation.hpp"

#include <chrono>
#include <optional>
#include <utility>

#include "capabilities/store/capability_store.hpp"
#include "capabilities/store/storage_messages.hpp"
#include "connectors/common/connector_http_clients.hpp"
#include "connectors/google/google_addresses.hpp"
#include "connectors/google/google_credentials.hpp"
#include "connectors/remote_plugins/plugin_oauth_credential.hpp"
#include "support/encoding/form_encoding.hpp"

namespace brindlemoor::capabilities {
namespace {

constexpr std::chrono::seconds youtube_revocation_timeout{10};

using ConnectionLookup = std::expected<std::optional<PluginConnection>, std::string>;

ConnectionLookup look_up_connection(storage::DatabaseHandle& database, std::string_view id) {
  auto connections = storage_result_to_message(list_plugin_connections(database));
  if (!connections) return std::unexpected(std::move(connections.error()));
  return find_plugin_connection_by_id(std::move(*connections), std::string(id));
}

// One form POST of `token`; its outcome does not matter.
void post_revocation(connectors::ConnectorClient client, const std::string& address, const std::string& token) {
  if (!client) return;
  static_cast<void>(client->post(address, {{"Content-Type", "application/x-www-form-urlencoded"}},
                                 support::form_body({{"token", token}})));
}

template <class Credential>
std::optional<Credential> readable(connectors::CredentialLoad<Credential> loaded) {
  if (!loaded || !*loaded) return std::nullopt;
  return std::move(**loaded);
}

}  // namespace

std::expected<void, std::string> revoke_plugin_grants(storage::DatabaseHandle& database, PluginSecrets& secrets,
                                                      std::string_view connection_id) {
  auto youtube = look_up_connection(database, connection_id);
  if (!youtube) return std::unexpected(std::move(youtube.error()));
  if (*youtube && (*youtube)->plugin_id == "youtube" && secrets.vault() != nullptr) {
    if (auto credential = readable(connectors::load_youtube_credential(*secrets.vault(), connection_id))) {
      post_revocation(connectors::build_youtube_http_client(youtube_revocation_timeout),
                      connectors::google_revocation_address(), credential->refresh_token);
    }
  }

  auto gmail = look_up_connection(database, connection_id);
  if (!gmail) return std::unexpected(std::move(gmail.error()));
  if (*gmail && (*gmail)->plugin_id == "gmail" && secrets.vault() != nullptr) {
    if (auto credential = readable(connectors::load_gmail_credential(*secrets.vault(), connection_id))) {
      post_revocation(connectors::build_gmail_http_client(), connectors::google_revocation_address(),
                      credential->refresh_token);
    }
  }

  auto remote = look_up_connection(database, connection_id);
  if (!remote) return std::unexpected(std::move(remote.error()));
  if (*remote) {
    const auto& configuration = (*remote)->configuration;
    const auto mode = configuration.find("authMode");
    if (mode != configuration.end() && *mode == "brindlemoor-oauth" && secrets.vault() != nullptr) {
      auto credential = readable(connectors::load_plugin_oauth_credential(*secrets.vault(), connection_id));
      if (credential && credential->revocation_endpoint) {
        post_revocation(connectors::build_remote_oauth_http_client(), *credential->revocation_endpoint,
                        credential->refresh_token.value_or(credential->access_token));
      }
    }
  }
  return {};
}

}  // namespace brindlemoor::capabilities
