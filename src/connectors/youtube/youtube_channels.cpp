#include "connectors/youtube/youtube_channels.hpp"

#include "connectors/google/google_addresses.hpp"
#include "connectors/youtube/youtube_api_reply.hpp"
#include "connectors/youtube/youtube_tool_arguments.hpp"
#include "connectors/youtube/youtube_tool_context.hpp"
#include "support/text/control_characters.hpp"

namespace brindlemoor::connectors {
namespace {

using nlohmann::json;

constexpr std::size_t text_limit = 200;
constexpr std::size_t thumbnail_shortest = 8;
constexpr std::size_t thumbnail_longest = 2048;

const std::string* string_at(const json& object, const json::json_pointer& pointer) {
  if (!object.contains(pointer)) return nullptr;
  const json& value = object.at(pointer);
  return value.is_string() ? &value.get_ref<const std::string&>() : nullptr;
}

}  // namespace

bool is_youtube_channel_id(std::string_view text) {
  return text.size() >= 16 && text.size() <= 64 && is_youtube_identifier_text(text);
}

std::optional<YouTubeChannel> parse_youtube_channel(const json& value) {
  if (!value.is_object()) return std::nullopt;
  const std::string* id = string_at(value, json::json_pointer("/id"));
  if (id == nullptr || !is_youtube_channel_id(*id)) return std::nullopt;
  const auto snippet = value.find("snippet");
  if (snippet == value.end() || !snippet->is_object()) return std::nullopt;
  const std::string* title = string_at(*snippet, json::json_pointer("/title"));
  if (title == nullptr || title->size() > text_limit) return std::nullopt;
  YouTubeChannel channel{
      .id = *id, .title = support::without_bidi_controls(*title), .handle = std::nullopt, .thumbnail_url = std::nullopt};
  if (const std::string* handle = string_at(*snippet, json::json_pointer("/customUrl"));
      handle != nullptr && handle->size() <= text_limit) {
    channel.handle = support::without_bidi_controls(*handle);
  }
  if (const std::string* thumbnail = string_at(*snippet, json::json_pointer("/thumbnails/default/url"));
      thumbnail != nullptr && thumbnail->size() >= thumbnail_shortest && thumbnail->size() <= thumbnail_longest &&
      thumbnail->starts_with("https://")) {
    channel.thumbnail_url = *thumbnail;
  }
  return channel;
}

std::expected<std::vector<YouTubeChannel>, std::string> list_youtube_channels(http_client::HttpClient& client,
                                                                              std::string_view access_token) {
  const auto outcome =
      client.get(youtube_address_with_query(youtube_data_api_address("/youtube/v3/channels"),
                                            {{"part", "id,snippet"}, {"mine", "true"}, {"maxResults", "50"}}),
                 {{"Authorization", "Bearer " + std::string(access_token)}});
  auto list = read_youtube_api_reply(outcome, "Brindlemoor could not load the connected YouTube channels.");
  if (!list) return std::unexpected(std::move(list.error()));
  const auto items = list->is_object() ? list->find("items") : list->end();
  if (!list->is_object() || items == list->end() || !items->is_array()) {
    return std::unexpected(std::string("YouTube returned an invalid channel list."));
  }
  std::vector<YouTubeChannel> channels;
  for (const auto& item : *items) {
    if (channels.size() == youtube_channels_kept) break;
    if (auto channel = parse_youtube_channel(item)) channels.push_back(std::move(*channel));
  }
  if (channels.empty()) {
    return std::unexpected(std::string("This Google account does not expose an owned YouTube channel."));
  }
  return channels;
}

const support::RecordReader<YouTubeChannel>& record_reader(support::Tag<YouTubeChannel>) {
  using R = YouTubeChannel;
  using support::field;
  static const support::RecordReader<R> reader("YouTubeChannel", support::UnknownKeys::ignore,
                                               {field("id", &R::id), field("title", &R::title),
                                                field("handle", &R::handle), field("thumbnailUrl", &R::thumbnail_url)});
  return reader;
}

json youtube_channels_to_json(const std::vector<YouTubeChannel>& channels) {
  return json(support::write_records(channels));
}

std::set<std::string> parse_granted_scopes(std::string_view scope) {
  std::set<std::string> scopes;
  std::size_t at = 0;
  while (at < scope.size()) {
    const auto start = scope.find_first_not_of(" \t\n\f\r", at);
    if (start == std::string_view::npos) break;
    const auto end = std::min(scope.find_first_of(" \t\n\f\r", start), scope.size());
    scopes.emplace(scope.substr(start, end - start));
    at = end;
  }
  return scopes;
}

}  // namespace brindlemoor::connectors
