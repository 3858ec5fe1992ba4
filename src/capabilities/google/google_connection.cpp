#include "capabilities/google/google_connection.hpp"

#include <utility>

#include "capabilities/store/capability_store.hpp"
#include "capabilities/store/storage_messages.hpp"
#include "connectors/common/credential_text.hpp"
#include "platform/credentials/open_credential_vault.hpp"
#include "records/product_auth_error.hpp"
#include "storage/secrets/credentials.hpp"
#include "support/random/uuid.hpp"
#include "support/text/time_text.hpp"

namespace brindlemoor::capabilities {
namespace {

constexpr std::size_t google_refresh_token_limit = 1024;

using GoogleFailure = std::unexpected<std::string>;

GoogleFailure google_fail(std::string_view text) { return GoogleFailure(std::string(text)); }

GoogleFailure google_store_failure(account::ProductAuthError error) {
  return GoogleFailure(std::string(account::product_auth_error_text(error).message));
}

bool is_google_tool_policy(std::string_view policy) { return policy == "allow" || policy == "deny" || policy == "ask"; }

// A connection this program signs in itself: an unreadable credential
// under it must stop a reconnect rather than be thrown away.
bool is_signed_in_by_brindlemoor(const PluginConnection& row) {
  if (row.transport != "builtin" || !row.configuration.is_object()) return false;
  const auto mode = row.configuration.find("authMode");
  return mode != row.configuration.end() && *mode == "brindlemoor-oauth";
}

std::expected<std::optional<EarlierGoogleGrant>, std::string> load_earlier_grant(
    platform::CredentialVault& vault, const std::string& id, const std::optional<PluginConnection>& existing,
    const GoogleConnector& connector) {
  auto earlier = connector.load_earlier(vault, id);
  if (earlier || !connector.replaces_foreign_unreadable_credential || !existing ||
      is_signed_in_by_brindlemoor(*existing)) {
    return earlier;
  }
  // A leftover of some other kind of connection: the sign-in replaces it.
  (void)storage::delete_stored_credential(vault, id);
  return std::optional<EarlierGoogleGrant>();
}

std::expected<connectors::GoogleClient, std::string> choose_client(const ConnectRequest& request,
                                                                   const std::optional<EarlierGoogleGrant>& earlier,
                                                                   const GoogleConnector& connector) {
  const auto stored = earlier ? std::optional(earlier->client) : std::nullopt;
  auto client = connectors::choose_google_client(request.client_id, request.client_secret,
                                                 connector.compiled_client_id(), stored);
  if (client) return std::move(*client);
  return google_fail(client.error() == connectors::GoogleClientFailure::no_client_id ? connector.texts.no_client_id
                                                                                     : connector.texts.invalid_secret);
}

std::optional<std::string> usable_refresh_token(const GoogleTokens& tokens,
                                                const std::optional<EarlierGoogleGrant>& earlier,
                                                const GoogleConnector& connector) {
  std::optional<std::string> token = tokens.refresh_token;
  if (!token && earlier && connector.reuses_earlier_refresh_token) token = earlier->refresh_token;
  if (!token || !connectors::is_valid_oauth_text(*token, google_refresh_token_limit)) return std::nullopt;
  return token;
}

}  // namespace

std::expected<void, std::string> connect_google(core::ApplicationState& state, const ConnectRequest& request,
                                                const GoogleConnector& connector) {
  auto scopes = connector.requested_scopes(request);
  if ((request.id && !support::parse_uuid(*request.id)) || !is_google_tool_policy(request.tool_policy) || !scopes) {
    return google_fail(connector.texts.invalid_request);
  }

  auto connections = storage_result_to_message(list_plugin_connections(*state.database));
  if (!connections) return GoogleFailure(std::move(connections.error()));
  const auto existing = find_plugin_connection_by_id(std::move(*connections), request.id);
  if (existing && existing->plugin_id != connector.plugin_id) return google_fail(connector.texts.invalid_request);
  const std::string id = request.id ? *request.id : support::new_uuid_text();

  auto vault = platform::open_credential_vault(*state.data_dir);
  if (!vault) return google_store_failure(account::ProductAuthError::SecureStorage);
  auto earlier = load_earlier_grant(**vault, id, existing, connector);
  if (!earlier) return GoogleFailure(std::move(earlier.error()));
  auto client = choose_client(request, *earlier, connector);
  if (!client) return GoogleFailure(std::move(client.error()));

  auto authorization = connectors::authorize_google_in_browser(connector.sign_in_profile(), *client, *scopes);
  if (!authorization) return GoogleFailure(std::move(authorization.error()));
  auto http = connector.open_http();
  if (!http) return google_fail(connector.texts.client_unavailable);
  auto tokens = connector.exchange(*http, *client, *authorization);
  if (!tokens) return GoogleFailure(std::move(tokens.error()));
  auto refresh_token = usable_refresh_token(*tokens, *earlier, connector);
  if (!refresh_token) return google_fail(connector.texts.no_reusable_grant);

  const GoogleGrant grant{.client = std::move(*client),
                          .refresh_token = std::move(*refresh_token),
                          .scopes = std::move(*scopes),
                          .tokens = std::move(*tokens)};
  auto record = connector.describe(*http, grant, request);
  if (!record) return GoogleFailure(std::move(record.error()));
  if (!record->credential) return google_fail(connector.texts.unstorable);
  if (auto written = storage::write_credential_string(**vault, id, *record->credential); !written) {
    return google_store_failure(written.error());
  }

  const std::string now = support::now_rfc3339_offset();
  const PluginConnection row{.id = id,
                             .plugin_id = std::string(connector.plugin_id),
                             .name = std::string(connector.name),
                             .description = std::string(connector.description),
                             .transport = "builtin",
                             .configuration = std::move(record->configuration),
                             .connected = true,
                             .enabled = true,
                             .health = std::string(connector.health),
                             .tool_policy = request.tool_policy,
                             .created_at = existing ? existing->created_at : now,
                             .updated_at = now};
  if (auto saved = storage_result_to_message(upsert_plugin_connection(*state.database, row)); !saved) {
    // A credential without its row would be an authorisation nothing shows or revokes.
    (void)storage::delete_stored_credential(**vault, id);
    return saved;
  }
  return {};
}

}  // namespace brindlemoor::capabilities
