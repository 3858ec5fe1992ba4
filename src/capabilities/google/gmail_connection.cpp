#include "capabilities/google/gmail_connection.hpp"

#include <utility>

#include "capabilities/google/google_connection.hpp"
#include "capabilities/plugins/connection_configurations.hpp"
#include "connectors/common/credential_text.hpp"
#include "connectors/google/gmail_profile.hpp"
#include "connectors/google/google_addresses.hpp"
#include "connectors/google/google_credentials.hpp"
#include "connectors/google/google_desktop_clients.hpp"
#include "connectors/google/google_tokens.hpp"

namespace brindlemoor::capabilities {
namespace {

constexpr std::string_view gmail_invalid_access_token = "Google returned an invalid Gmail access token.";
constexpr std::size_t gmail_access_token_limit = 4096;

std::optional<std::vector<std::string>> gmail_requested_scopes(const ConnectRequest& request) {
  return connectors::gmail_scopes_for_pack(request.permission_pack);
}

std::expected<std::optional<EarlierGoogleGrant>, std::string> load_earlier_gmail_grant(platform::CredentialVault& vault,
                                                                                       std::string_view connection_id) {
  auto loaded = connectors::load_gmail_credential(vault, connection_id);
  if (!loaded) return std::unexpected(std::move(loaded.error()));
  if (!*loaded) return std::nullopt;
  auto& credential = **loaded;
  return EarlierGoogleGrant{.client = {std::move(credential.client_id), std::move(credential.client_secret)},
                            .refresh_token = std::move(credential.refresh_token)};
}

std::expected<GoogleTokens, std::string> exchange_gmail_code(http_client::HttpClient& http,
                                                             const connectors::GoogleClient& client,
                                                             const connectors::GoogleAuthorization& authorization) {
  auto tokens = connectors::exchange_gmail_authorization_code(http, client, authorization);
  if (!tokens) return std::unexpected(std::move(tokens.error()));
  return GoogleTokens{.access_token = std::move(tokens->access_token),
                      .refresh_token = std::move(tokens->refresh_token),
                      .scope = std::nullopt};
}

std::expected<GoogleConnectionRecord, std::string> describe_gmail_account(http_client::HttpClient& http,
                                                                          const GoogleGrant& grant,
                                                                          const ConnectRequest& request) {
  if (!connectors::is_valid_oauth_text(grant.tokens.access_token, gmail_access_token_limit)) {
    return std::unexpected(std::string(gmail_invalid_access_token));
  }
  auto address = connectors::read_gmail_address(http, grant.tokens.access_token);
  if (!address) return std::unexpected(std::move(address.error()));
  const connectors::GmailCredential credential{.client_id = grant.client.id,
                                               .client_secret = grant.client.secret,
                                               .refresh_token = grant.refresh_token,
                                               .scopes = grant.scopes,
                                               .email_address = *address};
  return GoogleConnectionRecord{.credential = connectors::serialize_gmail_credential(credential),
                                .configuration = support::write_record<nlohmann::json>(
                                    GmailConfiguration{.sign_in = {},
                                                       .email_address = *address,
                                                       .endpoint = connectors::gmail_mcp_endpoint(),
                                                       .permission_pack = request.permission_pack})};
}

const GoogleConnector gmail_connector{
    .plugin_id = "gmail",
    .name = "Gmail",
    .description = "Search Gmail, read threads, manage labels, and create drafts through Google's hosted MCP server.",
    .health = "connected",
    .texts = {.invalid_request = "The Gmail connection request is invalid.",
              .no_client_id = "Enter a Google Desktop OAuth client ID, or configure one in the Brindlemoor build.",
              .invalid_secret = "The Gmail OAuth client secret is invalid.",
              .client_unavailable = "Brindlemoor could not initialize the Gmail connection.",
              .no_reusable_grant =
                  "Google did not return a reusable Gmail authorization. Reconnect and approve offline access.",
              .unstorable = "Brindlemoor could not store the Gmail authorization."},
    .reuses_earlier_refresh_token = true,
    .replaces_foreign_unreadable_credential = true,
    .compiled_client_id = &connectors::gmail_desktop_client_id,
    .sign_in_profile = &connectors::gmail_sign_in_profile,
    .open_http = &connectors::build_gmail_http_client,
    .requested_scopes = &gmail_requested_scopes,
    .load_earlier = &load_earlier_gmail_grant,
    .exchange = &exchange_gmail_code,
    .describe = &describe_gmail_account,
};

}  // namespace

std::expected<void, std::string> connect_gmail(core::ApplicationState& state, const ConnectRequest& request) {
  return connect_google(state, request, gmail_connector);
}

}  // namespace brindlemoor::capabilities
