#include "capabilities/google/youtube_connection.hpp"

#include <algorithm>
#include <chrono>
#include <utility>

#include "capabilities/google/google_connection.hpp"
#include "capabilities/plugins/connection_configurations.hpp"
#include "connectors/common/credential_text.hpp"
#include "connectors/google/google_credentials.hpp"
#include "connectors/google/google_desktop_clients.hpp"
#include "connectors/google/google_tokens.hpp"
#include "connectors/youtube/youtube_channels.hpp"
#include "connectors/youtube/youtube_sign_in.hpp"
#include "support/text/utf8.hpp"

namespace brindlemoor::capabilities {
namespace {

constexpr std::string_view youtube_scopes_missing = "Not all requested YouTube permissions were granted.";
constexpr std::string_view youtube_no_client_id =
    "Enter a Google Desktop OAuth client ID, or configure one in this Brindlemoor build.";
constexpr std::size_t youtube_secret_limit = 512;
constexpr std::chrono::seconds youtube_connect_timeout{30};

std::optional<std::vector<std::string>> youtube_requested_scopes(const ConnectRequest& request) {
  const bool secret_ok = !request.client_secret || request.client_secret->empty() ||
                         connectors::is_valid_oauth_text(*request.client_secret, youtube_secret_limit);
  if (!secret_ok) return std::nullopt;
  return connectors::youtube_scopes_for_pack(request.permission_pack);
}

std::expected<std::optional<EarlierGoogleGrant>, std::string> load_earlier_youtube_grant(
    platform::CredentialVault& vault, std::string_view connection_id) {
  auto loaded = connectors::load_youtube_credential(vault, connection_id);
  if (!loaded) return std::unexpected(std::move(loaded.error()));
  if (!*loaded) return std::nullopt;
  auto& credential = **loaded;
  return EarlierGoogleGrant{.client = {std::move(credential.client_id), std::move(credential.client_secret)},
                            .refresh_token = std::move(credential.refresh_token)};
}

connectors::ConnectorClient open_youtube_http() {
  return connectors::build_youtube_http_client(youtube_connect_timeout);
}

std::expected<GoogleTokens, std::string> exchange_youtube_code(http_client::HttpClient& http,
                                                               const connectors::GoogleClient& client,
                                                               const connectors::GoogleAuthorization& authorization) {
  auto tokens = connectors::exchange_youtube_code(http, client, authorization);
  if (!tokens) return std::unexpected(std::move(tokens.error()));
  return GoogleTokens{.access_token = std::move(tokens->access_token),
                      .refresh_token = std::move(tokens->refresh_token),
                      .scope = std::move(tokens->scope)};
}

// A reply that names its scopes must name every one asked for; one that
// names none was granted what was asked.
bool grants_every_scope(const GoogleGrant& grant) {
  if (!grant.tokens.scope || support::trim_white_space(*grant.tokens.scope).empty()) return true;
  const auto granted = connectors::parse_granted_scopes(*grant.tokens.scope);
  return std::ranges::all_of(grant.scopes, [&](const std::string& scope) { return granted.contains(scope); });
}

std::expected<GoogleConnectionRecord, std::string> describe_youtube_account(http_client::HttpClient& http,
                                                                            const GoogleGrant& grant,
                                                                            const ConnectRequest& request) {
  if (!grants_every_scope(grant)) return std::unexpected(std::string(youtube_scopes_missing));
  auto channels = connectors::list_youtube_channels(http, grant.tokens.access_token);
  if (!channels) return std::unexpected(std::move(channels.error()));
  const connectors::YouTubeChannel& connected = channels->front();
  const connectors::YouTubeCredential credential{.client_id = grant.client.id,
                                                 .client_secret = grant.client.secret,
                                                 .refresh_token = grant.refresh_token,
                                                 .scopes = grant.scopes};
  return GoogleConnectionRecord{.credential = connectors::serialize_youtube_credential(credential),
                                .configuration = support::write_record<nlohmann::json>(
                                    YouTubeConfiguration{.sign_in = {},
                                                         .permission_pack = request.permission_pack,
                                                         .channel = youtube_channel_choice(connected),
                                                         .channels = *channels})};
}

// The request check refuses a malformed typed secret, so a secret that
// fails later is answered like a missing client.
const GoogleConnector youtube_connector{
    .plugin_id = "youtube",
    .name = "YouTube",
    .description = "Connected YouTube channel exposed through Brindlemoor's local MCP bridge.",
    .health = "ready",
    .texts = {.invalid_request = "The YouTube connection request is invalid.",
              .no_client_id = youtube_no_client_id,
              .invalid_secret = youtube_no_client_id,
              .client_unavailable = "Brindlemoor could not initialize the YouTube connection.",
              .no_reusable_grant = "Google did not return a reusable YouTube authorization.",
              .unstorable = "Brindlemoor could not protect the YouTube authorization."},
    // Only this sign-in's grant counts: an earlier refresh token may belong to other scopes.
    .reuses_earlier_refresh_token = false,
    .replaces_foreign_unreadable_credential = false,
    .compiled_client_id = &connectors::youtube_desktop_client_id,
    .sign_in_profile = &connectors::youtube_sign_in_profile,
    .open_http = &open_youtube_http,
    .requested_scopes = &youtube_requested_scopes,
    .load_earlier = &load_earlier_youtube_grant,
    .exchange = &exchange_youtube_code,
    .describe = &describe_youtube_account,
};

}  // namespace

std::expected<void, std::string> connect_youtube(core::ApplicationState& state, const ConnectRequest& request) {
  return connect_google(state, request, youtube_connector);
}

}  // namespace brindlemoor::capabilities
