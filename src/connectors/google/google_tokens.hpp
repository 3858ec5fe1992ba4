#pragma once
// Google's token endpoint as the built-in connectors use it: the reply
// records of Gmail and YouTube, Gmail's code exchange, and the Gmail access
// token renewed from the stored refresh token.

#include <chrono>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "connectors/google/google_credentials.hpp"
#include "connectors/google/google_sign_in.hpp"
#include "http_client/http_client.hpp"

namespace brindlemoor::connectors {

struct GmailTokenResponse {
  std::string access_token;
  std::optional<std::uint64_t> expires_in;  // null counts as absent
  std::optional<std::string> refresh_token;
};

struct YouTubeTokenResponse {
  std::string access_token;
  std::optional<std::uint64_t> expires_in;
  std::optional<std::string> refresh_token;
  std::optional<std::string> scope;  // the granted scopes, separated by white space
};

// A JSON object with a text `access_token`; the other members, when present
// and not null, of their types (a negative or fractional `expires_in`
// fails). Unknown members are ignored; a member given twice fails.
std::optional<GmailTokenResponse> decode_gmail_token_response(std::string_view body);
std::optional<YouTubeTokenResponse> decode_youtube_token_response(const nlohmann::json& value);

// The authorization-code grant with PKCE at Google's token endpoint.
std::expected<GmailTokenResponse, std::string> exchange_gmail_authorization_code(
    http_client::HttpClient& client, const GoogleClient& google_client, const GoogleAuthorization& authorization);

struct GmailAccessToken {
  std::string token;
  // From this instant on the token counts as expired: 30 seconds before
  // Google's own expiry.
  std::chrono::steady_clock::time_point expires_at;
};

// `now` plus `expires_in` held to one minute .. one day, less 30 seconds;
// without one, 3,570 seconds.
std::chrono::steady_clock::time_point gmail_token_expiry(std::chrono::steady_clock::time_point now,
                                                         const std::optional<std::uint64_t>& expires_in);

// A fresh access token from the record's refresh token. A refresh token in
// the reply is ignored: the stored record stays as it is.
std::expected<GmailAccessToken, std::string> refresh_gmail_access_token(http_client::HttpClient& client,
                                                                        const GmailCredential& credential);

}  // namespace brindlemoor::connectors
