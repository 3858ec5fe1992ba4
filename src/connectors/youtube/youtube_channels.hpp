#pragma once
// The channels a signed-in Google account owns, as the YouTube connection
// keeps them for the user's channel choice.

#include <expected>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "http_client/http_client.hpp"
#include "support/json/json_reader.hpp"

namespace brindlemoor::connectors {

inline constexpr std::size_t youtube_channels_kept = 50;

struct YouTubeChannel {
  std::string id;                            // 16 to 64 letters, digits, "_" and "-"
  std::string title;                         // at most 200 bytes
  std::optional<std::string> handle;         // Google's customUrl, at most 200 bytes
  std::optional<std::string> thumbnail_url;  // "https://…", 8 to 2048 bytes
  bool operator==(const YouTubeChannel&) const = default;
};
// As the connection's configuration keeps it.
const support::RecordReader<YouTubeChannel>& record_reader(support::Tag<YouTubeChannel>);

// Whether the text is a channel id: 16 to 64 ASCII letters, digits, "_" and "-".
bool is_youtube_channel_id(std::string_view text);

// One element of the channel list; none when its id or title is unusable.
std::optional<YouTubeChannel> parse_youtube_channel(const nlohmann::json& value);

// The first 50 usable channels of the account, in list order; never empty.
std::expected<std::vector<YouTubeChannel>, std::string> list_youtube_channels(http_client::HttpClient& client,
                                                                              std::string_view access_token);

// The `channels` array of the connection's configuration.
nlohmann::json youtube_channels_to_json(const std::vector<YouTubeChannel>& channels);

// The scopes of a token reply's `scope`, split at ASCII white space.
std::set<std::string> parse_granted_scopes(std::string_view scope);

}  // namespace brindlemoor::connectors
