#pragma once
// The renewal of YouTube's short-lived access token from the stored refresh
// token.

#include <chrono>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>

#include "connectors/google/google_credentials.hpp"
#include "connectors/google/google_tokens.hpp"
#include "http_client/http_client.hpp"

namespace brindlemoor::connectors {

struct YoutubeAccessToken {
  std::string token;
  // From this instant on the token counts as expired.
  std::chrono::steady_clock::time_point expires_at;
};

// The instant a token received at `now` counts as expired: `expires_in`
// clamped to 60 s … 1 day, less 30 s; 3,570 s when Google named no lifetime.
std::chrono::steady_clock::time_point youtube_token_expiry(std::chrono::steady_clock::time_point now,
                                                           std::optional<std::uint64_t> expires_in);

// A fresh access token from the credential's refresh token. It lives in
// memory only: the stored credential is never rewritten.
std::expected<YoutubeAccessToken, std::string> refresh_youtube_access_token(http_client::HttpClient& client,
                                                                            const YouTubeCredential& credential);

}  // namespace brindlemoor::connectors
