#include "connectors/youtube/youtube_token.hpp"

#include <algorithm>

#include "connectors/common/credential_text.hpp"
#include "connectors/google/google_addresses.hpp"
#include "connectors/youtube/youtube_api_reply.hpp"
#include "support/encoding/form_encoding.hpp"

namespace brindlemoor::connectors {
namespace {

constexpr std::size_t youtube_access_token_limit = 4096;
constexpr std::uint64_t shortest_lifetime = 60;
constexpr std::uint64_t longest_lifetime = 86'400;
constexpr std::chrono::seconds renewal_margin{30};
constexpr std::chrono::seconds unnamed_lifetime{3'570};

}  // namespace

std::chrono::steady_clock::time_point youtube_token_expiry(std::chrono::steady_clock::time_point now,
                                                           std::optional<std::uint64_t> expires_in) {
  if (!expires_in) return now + unnamed_lifetime;
  const auto lifetime = std::clamp(*expires_in, shortest_lifetime, longest_lifetime);
  return now + std::chrono::seconds(static_cast<std::int64_t>(lifetime)) - renewal_margin;
}

std::expected<YoutubeAccessToken, std::string> refresh_youtube_access_token(http_client::HttpClient& client,
                                                                            const YouTubeCredential& credential) {
  std::vector<std::pair<std::string, std::string>> fields{{"client_id", credential.client_id},
                                                          {"refresh_token", credential.refresh_token},
                                                          {"grant_type", "refresh_token"}};
  if (credential.client_secret) fields.emplace_back("client_secret", *credential.client_secret);
  const auto outcome = client.post(google_token_address(), {{"Content-Type", "application/x-www-form-urlencoded"}},
                                   support::form_body(fields));
  auto value = read_youtube_api_reply(outcome, "Brindlemoor could not refresh the YouTube authorization.");
  if (!value) return std::unexpected(std::move(value.error()));
  auto response = decode_youtube_token_response(*value);
  if (!response) return std::unexpected(std::string("Google returned an invalid YouTube authorization."));
  if (!is_valid_oauth_text(response->access_token, youtube_access_token_limit)) {
    return std::unexpected(std::string("Google returned an invalid YouTube access token."));
  }
  const auto now = std::chrono::steady_clock::now();
  return YoutubeAccessToken{std::move(response->access_token), youtube_token_expiry(now, response->expires_in)};
}

}  // namespace brindlemoor::connectors
