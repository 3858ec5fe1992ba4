#include "capabilities/gmail_connection.hpp"

#include <optional>
#include <utility>

#include "capabilities/capability_store.hpp"
#include "capabilities/storage_messages.hpp"
#include "connectors/connector_http_clients.hpp"
#include "connectors/credential_text.hpp"
#include "connectors/gmail_profile.hpp"
#include "connectors/google_addresses.hpp"
#include "connectors/google_credentials.hpp"
#include "connectors/google_desktop_clients.hpp"
#include "connectors/google_sign_in.hpp"
#include "connectors/google_tokens.hpp"
#include "platform/credentials/open_credential_vault.hpp"
#include "records/product_auth_error.hpp"
#include "storage/credentials.hpp"
#include "support/time_text.hpp"
#include "support/uuid.hpp"

namespace brindlemoor::capabilities {
namespace {

constexpr std::string_view gmail_invalid_request = "The Gmail connection request is invalid.";
constexpr std::string_view no_client_id =
    "Enter a Google Desktop OAuth client ID, or configure one in the Brindlemoor build.";
constexpr std::string_view invalid_secret = "The Gmail OAuth client secret is invalid.";
constexpr std::string_view invalid_pack = "The Gmail permission pack is invalid.";
constexpr std::string_view gmail_client_unavailable = "Brindlemoor could not initialize the Gmail connection.";
constexpr std::string_view no_reusable_grant =
    "Google did not return a reusable Gmail authorization. Reconnect and approve offline access.";
constexpr std::string_view invalid_access_token = "Google returned an invalid Gmail access token.";
constexpr std::string_view unstorable = "Brindlemoor could not store the Gmail authorization.";
constexpr std::string_view gmail_description =
    "Search Gmail, read threads, manage labels, and create drafts through Google's hosted MCP server.";
constexpr std::size_t refresh_token_limit = 1024;
constexpr std::size_t access_token_limit = 4096;

using GmailFailure = std::unexpected<std::string>;

GmailFailure gmail_fail(std::string_view text) { return GmailFailure(std::string(text)); }

std::string gmail_store_failure_text() {
  return std::string(account::product_auth_error_text(account::ProductAuthError::SecureStorage).message);
}

bool is_tool_policy(std::string_view policy) { return policy == "allow" || policy == "deny" || policy == "ask"; }

// The connection this program signs in itself: an unreadable credential
// under it must stop a reconnect rather than be thrown away.
bool is_builtin_oauth_gmail(const PluginConnection& row) {
  if (row.transport != "builtin" || !row.configuration.is_object()) return false;
  const auto mode = row.configuration.find("authMode");
  return mode != row.configuration.end() && *mode == "brindlemoor-oauth";
}

}  // namespace

std::expected<void, std::string> connect_gmail(core::ApplicationState& state, const ConnectRequest& request) {
  if ((request.id && !support::parse_uuid(*request.id)) ||
      !connectors::parse_gmail_permission_pack(request.permission_pack) || !is_tool_policy(request.tool_policy)) {
    return gmail_fail(gmail_invalid_request);
  }

  auto connections = storage_result_to_message(list_plugin_connections(*state.database));
  if (!connections) return GmailFailure(std::move(connections.error()));
  std::optional<PluginConnection> existing = find_plugin_connection_by_id(std::move(*connections), request.id);
  if (existing && existing->plugin_id != "gmail") return gmail_fail(gmail_invalid_request);
  const std::string id = request.id ? *request.id : support::new_uuid_text();

  auto vault = platform::open_credential_vault(*state.data_dir);
  if (!vault) return GmailFailure(gmail_store_failure_text());
  auto previous = connectors::load_gmail_credential(**vault, id);
  if (!previous) {
    if (!existing || is_builtin_oauth_gmail(*existing)) return GmailFailure(std::move(previous.error()));
    // A leftover of some other kind of connection: the sign-in replaces it.
    (void)storage::delete_stored_credential(**vault, id);
    previous = std::optional<connectors::GmailCredential>();
  }
  const std::optional<connectors::GmailCredential>& earlier = *previous;

  const auto stored_client = earlier ? std::optional<connectors::GoogleClient>(
                                           connectors::GoogleClient{earlier->client_id, earlier->client_secret})
                                     : std::nullopt;
  auto client = connectors::choose_google_client(request.client_id, request.client_secret,
                                                 connectors::gmail_desktop_client_id(), stored_client);
  if (!client) {
    return gmail_fail(client.error() == connectors::GoogleClientFailure::no_client_id ? no_client_id : invalid_secret);
  }
  auto scopes = connectors::gmail_scopes_for_pack(request.permission_pack);
  if (!scopes) return gmail_fail(invalid_pack);

  auto authorization = connectors::authorize_google_in_browser(connectors::gmail_sign_in_profile(), *client, *scopes);
  if (!authorization) return GmailFailure(std::move(authorization.error()));
  auto http = connectors::build_gmail_http_client();
  if (!http) return gmail_fail(gmail_client_unavailable);
  auto tokens = connectors::exchange_gmail_authorization_code(*http, *client, *authorization);
  if (!tokens) return GmailFailure(std::move(tokens.error()));
  // Google leaves the refresh token out of a repeated consent; the earlier
  // one still holds.
  std::optional<std::string> refresh_token = tokens->refresh_token;
  if (!refresh_token && earlier) refresh_token = earlier->refresh_token;
  if (!refresh_token || !connectors::is_valid_oauth_text(*refresh_token, refresh_token_limit)) {
    return gmail_fail(no_reusable_grant);
  }
  if (!connectors::is_valid_oauth_text(tokens->access_token, access_token_limit))
    return gmail_fail(invalid_access_token);

  auto address = connectors::read_gmail_address(*http, tokens->access_token);
  if (!address) return GmailFailure(std::move(address.error()));

  const connectors::GmailCredential credential{.client_id = client->id,
                                               .client_secret = client->secret,
                                               .refresh_token = std::move(*refresh_token),
                                               .scopes = std::move(*scopes),
                                               .email_address = *address};
  const auto text = connectors::serialize_gmail_credential(credential);
  if (!text) return gmail_fail(unstorable);
  if (auto written = storage::write_credential_string(**vault, id, *text); !written) {
    return GmailFailure(std::string(account::product_auth_error_text(written.error()).message));
  }

  const std::string now = support::now_rfc3339_offset();
  const PluginConnection row{.id = id,
                             .plugin_id = "gmail",
                             .name = "Gmail",
                             .description = std::string(gmail_description),
                             .transport = "builtin",
                             .configuration = {{"authMode", "brindlemoor-oauth"},
                                               {"emailAddress", *address},
                                               {"endpoint", connectors::gmail_mcp_endpoint()},
                                               {"permissionPack", request.permission_pack}},
                             .connected = true,
                             .enabled = true,
                             .health = "connected",
                             .tool_policy = request.tool_policy,
                             .created_at = existing ? existing->created_at : now,
                             .updated_at = now};
  return storage_result_to_message(upsert_plugin_connection(*state.database, row));
}

}  // namespace brindlemoor::capabilities
