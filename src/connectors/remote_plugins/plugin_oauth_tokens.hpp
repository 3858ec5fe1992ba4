#pragma once
// The token side of a remote plug-in's sign-in: the code exchange, the
// token endpoint's reply, and the stored credential's text.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "connectors/remote_plugins/plugin_oauth_credential.hpp"
#include "connectors/remote_plugins/plugin_oauth_discovery.hpp"
#include "http_client/http_client.hpp"

namespace brindlemoor::connectors {

struct PluginTokenResponse {
  std::string access_token;
  std::optional<std::uint64_t> expires_in{};  // null counts as absent
  std::optional<std::string> refresh_token{};
  std::optional<std::string> scope{};
};

// A JSON object with a text `access_token`; the other members, when
// present and not null, of their types. Other members are ignored.
std::optional<PluginTokenResponse> decode_plugin_token_response(std::string_view text);

// Compact JSON in the record's member order, absent members left out.
std::expected<std::string, std::string> encode_plugin_oauth_credential(const PluginOAuthCredential& credential);

// The authorization-code grant with PKCE at the metadata's token endpoint.
std::expected<PluginTokenResponse, std::string> exchange_plugin_oauth_code(
    http_client::HttpClient& client, const PluginOAuthMetadata& metadata, const std::string& client_id,
    const std::optional<std::string>& client_secret, const std::string& code, const std::string& code_verifier,
    const std::string& redirect_uri);

// When the access token lapses: `expires_in` held to 60 seconds .. 365
// days, or an hour without it.
std::uint64_t plugin_token_expiry(std::int64_t now, const std::optional<std::uint64_t>& expires_in);

}  // namespace brindlemoor::connectors
