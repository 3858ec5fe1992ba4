#include "capabilities/youtube_connection.hpp"

#include <optional>
#include <utility>

#include "capabilities/capability_store.hpp"
#include "capabilities/storage_messages.hpp"
#include "connectors/connector_http_clients.hpp"
#include "connectors/credential_text.hpp"
#include "connectors/google_credentials.hpp"
#include "connectors/google_desktop_clients.hpp"
#include "connectors/google_sign_in.hpp"
#include "connectors/google_tokens.hpp"
#include "connectors/youtube_channels.hpp"
#include "connectors/youtube_sign_in.hpp"
#include "platform/credentials/open_credential_vault.hpp"
#include "records/product_auth_error.hpp"
#include "storage/credentials.hpp"
#include "support/time_text.hpp"
#include "support/utf8.hpp"
#include "support/uuid.hpp"

namespace brindlemoor::capabilities {
namespace {

constexpr std::string_view youtube_invalid_request = "The YouTube connection request is invalid.";
constexpr std::string_view youtube_no_client_id =
    "Enter a Google Desktop OAuth client ID, or configure one in this Brindlemoor build.";
constexpr std::string_view youtube_client_unavailable = "Brindlemoor could not initialize the YouTube connection.";
constexpr std::string_view youtube_no_reusable_grant = "Google did not return a reusable YouTube authorization.";
constexpr std::string_view youtube_scopes_missing = "Not all requested YouTube permissions were granted.";
constexpr std::string_view youtube_unstorable = "Brindlemoor could not protect the YouTube authorization.";
constexpr std::string_view youtube_description =
    "Connected YouTube channel exposed through Brindlemoor's local MCP bridge.";
constexpr std::size_t youtube_secret_limit = 512;
constexpr std::size_t youtube_refresh_token_limit = 1024;
constexpr std::chrono::seconds youtube_connect_timeout{30};

using YoutubeFailure = std::unexpected<std::string>;

YoutubeFailure youtube_fail(std::string_view text) { return YoutubeFailure(std::string(text)); }

std::string youtube_store_failure_text(account::ProductAuthError error) {
  return std::string(account::product_auth_error_text(error).message);
}

bool is_youtube_tool_policy(std::string_view policy) {
  return policy == "allow" || policy == "deny" || policy == "ask";
}

bool is_valid_request(const ConnectRequest& request) {
  const bool secret_ok = !request.client_secret || request.client_secret->empty() ||
                         connectors::is_valid_oauth_text(*request.client_secret, youtube_secret_limit);
  return (!request.id || support::parse_uuid(*request.id)) &&
         connectors::parse_youtube_permission_pack(request.permission_pack) &&
         is_youtube_tool_policy(request.tool_policy) && secret_ok;
}

nlohmann::json text_or_null(const std::optional<std::string>& text) {
  return text ? nlohmann::json(*text) : nlohmann::json(nullptr);
}

}  // namespace

std::expected<void, std::string> connect_youtube(core::ApplicationState& state, const ConnectRequest& request) {
  if (!is_valid_request(request)) return youtube_fail(youtube_invalid_request);
  const std::string id = request.id ? *request.id : support::new_uuid_text();
  if (request.id) {
    auto connections = storage_result_to_message(list_plugin_connections(*state.database));
    if (!connections) return YoutubeFailure(std::move(connections.error()));
    const auto existing = find_plugin_connection_by_id(std::move(*connections), request.id);
    if (existing && existing->plugin_id != "youtube") return youtube_fail(youtube_invalid_request);
  }
  auto vault = platform::open_credential_vault(*state.data_dir);
  if (!vault) return YoutubeFailure(youtube_store_failure_text(account::ProductAuthError::SecureStorage));
  auto earlier = connectors::load_youtube_credential(**vault, id);
  if (!earlier) return YoutubeFailure(std::move(earlier.error()));

  const auto stored_client = *earlier ? std::optional<connectors::GoogleClient>(
                                            connectors::GoogleClient{(*earlier)->client_id, (*earlier)->client_secret})
                                      : std::nullopt;
  auto client = connectors::choose_google_client(request.client_id, request.client_secret,
                                                 connectors::youtube_desktop_client_id(), stored_client);
  if (!client) return youtube_fail(youtube_no_client_id);
  auto scopes = connectors::youtube_scopes_for_pack(request.permission_pack);
  if (!scopes) return youtube_fail(youtube_invalid_request);

  auto authorization = connectors::authorize_google_in_browser(connectors::youtube_sign_in_profile(), *client, *scopes);
  if (!authorization) return YoutubeFailure(std::move(authorization.error()));
  auto http = connectors::build_youtube_http_client(youtube_connect_timeout);
  if (!http) return youtube_fail(youtube_client_unavailable);
  auto tokens = connectors::exchange_youtube_code(*http, *client, *authorization);
  if (!tokens) return YoutubeFailure(std::move(tokens.error()));
  // Only this sign-in's grant counts: an earlier refresh token may belong to other scopes.
  if (!tokens->refresh_token || !connectors::is_valid_oauth_text(*tokens->refresh_token, youtube_refresh_token_limit)) {
    return youtube_fail(youtube_no_reusable_grant);
  }
  if (tokens->scope && !support::trim_white_space(*tokens->scope).empty()) {
    const auto granted = connectors::parse_granted_scopes(*tokens->scope);
    for (const auto& scope : *scopes) {
      if (!granted.contains(scope)) return youtube_fail(youtube_scopes_missing);
    }
  }
  auto channels = connectors::list_youtube_channels(*http, tokens->access_token);
  if (!channels) return YoutubeFailure(std::move(channels.error()));
  const connectors::YouTubeChannel& connected = channels->front();

  const connectors::YouTubeCredential credential{.client_id = client->id,
                                                 .client_secret = client->secret,
                                                 .refresh_token = *tokens->refresh_token,
                                                 .scopes = *scopes};
  const auto text = connectors::serialize_youtube_credential(credential);
  if (!text) return youtube_fail(youtube_unstorable);
  if (auto written = storage::write_credential_string(**vault, id, *text); !written) {
    return YoutubeFailure(youtube_store_failure_text(written.error()));
  }

  const std::string now = support::now_rfc3339_offset();
  auto connections = storage_result_to_message(list_plugin_connections(*state.database));
  if (!connections) return YoutubeFailure(std::move(connections.error()));
  const auto existing = find_plugin_connection_by_id(std::move(*connections), id);
  const PluginConnection row{.id = id,
                             .plugin_id = "youtube",
                             .name = "YouTube",
                             .description = std::string(youtube_description),
                             .transport = "builtin",
                             .configuration = {{"authMode", "brindlemoor-oauth"},
                                               {"permissionPack", request.permission_pack},
                                               {"channelId", connected.id},
                                               {"channelTitle", connected.title},
                                               {"channelHandle", text_or_null(connected.handle)},
                                               {"channelThumbnailUrl", text_or_null(connected.thumbnail_url)},
                                               {"channels", connectors::youtube_channels_to_json(*channels)}},
                             .connected = true,
                             .enabled = true,
                             .health = "ready",
                             .tool_policy = request.tool_policy,
                             .created_at = existing ? existing->created_at : now,
                             .updated_at = now};
  if (auto saved = storage_result_to_message(upsert_plugin_connection(*state.database, row)); !saved) {
    (void)storage::delete_stored_credential(**vault, id);
    return saved;
  }
  return {};
}

}  // namespace brindlemoor::capabilities
