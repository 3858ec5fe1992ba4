#pragma once
// Reading Google's replies to the YouTube connector: the status alone decides
// a failure (a failed reply's body is never read or shown), and a success's
// body is bounded before it is parsed as JSON.

#include <cstddef>
#include <expected>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "http_client/http_client.hpp"

namespace brindlemoor::connectors {

inline constexpr std::size_t youtube_reply_limit = 4'194'304;
// One byte past the limit is collected, so that a reply of exactly the limit
// is told apart from a longer one.
inline constexpr std::size_t youtube_reply_read_limit = youtube_reply_limit + 1;

namespace youtube_reply_messages {
inline constexpr std::string_view expired = "The YouTube authorization expired. Reconnect the channel.";
inline constexpr std::string_view denied =
    "YouTube denied this operation. Check the connected permissions and API quota.";
inline constexpr std::string_view not_found = "The requested YouTube resource was not found.";
inline constexpr std::string_view rate_limited = "The YouTube API quota or rate limit has been reached.";
inline constexpr std::string_view failed = "The YouTube API request failed.";
inline constexpr std::string_view too_large = "The YouTube API response was too large.";
inline constexpr std::string_view unreadable = "The YouTube API response could not be read.";
inline constexpr std::string_view invalid = "The YouTube API returned an invalid response.";
}  // namespace youtube_reply_messages

// The JSON value of a reply that arrived, or one of the sentences above.
std::expected<nlohmann::json, std::string> read_youtube_api_reply(const http_client::HttpResponse& reply);

// The same for the outcome of a request: a failure while the body was read
// is "could not be read", one before any reply came is `no_reply`.
std::expected<nlohmann::json, std::string> read_youtube_api_reply(
    const std::expected<http_client::HttpResponse, http_client::HttpError>& outcome, std::string_view no_reply);

}  // namespace brindlemoor::connectors
