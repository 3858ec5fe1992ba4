#include "connectors/google/google_addresses.hpp"
#include "connectors/youtube/youtube_api_reply.hpp"
#include "connectors/youtube/youtube_tools.hpp"

namespace brindlemoor::connectors {

using nlohmann::json;

// Google replaces a video's whole snippet and status on update, so the
// current ones are read first and sent back with only the given changes.
ToolResult update_youtube_video(YouTubeToolContext& context, const json& arguments) {
  auto video = read_identifier_argument(arguments, "videoId");
  if (!video) return std::unexpected(std::move(video.error()));
  auto title = read_text_argument(arguments, "title", 100);
  if (!title) return std::unexpected(std::move(title.error()));
  auto description = read_text_argument(arguments, "description", 5000);
  if (!description) return std::unexpected(std::move(description.error()));
  auto tags = read_tags_argument(arguments);
  if (!tags) return std::unexpected(std::move(tags.error()));
  auto privacy = read_privacy_argument(arguments);
  if (!privacy) return std::unexpected(std::move(privacy.error()));

  const std::string videos = youtube_data_api_address("/youtube/v3/videos");
  auto current = youtube_api_get(context, videos, {{"part", "id,snippet,status"}, {"id", *video}});
  if (!current) return current;
  const json::json_pointer first("/items/0");
  if (!current->contains(first)) return std::unexpected(std::string("The YouTube video was not found."));
  const json& item = current->at(first);
  const json::json_pointer owner("/snippet/channelId");
  if (!item.contains(owner) || item.at(owner) != context.channel_id) {
    return std::unexpected(std::string("The video is not owned by the connected channel."));
  }

  json snippet = item.value("snippet", json::object());
  json status = item.value("status", json::object());
  if (!status.is_object()) status = json::object();
  if (*title) snippet["title"] = **title;
  if (*description) snippet["description"] = **description;
  if (*tags) snippet["tags"] = **tags;
  if (*privacy) status["privacyStatus"] = **privacy;

  auto token = ensure_youtube_access_token(context);
  if (!token) return std::unexpected(std::move(token.error()));
  const json body{{"id", *video}, {"snippet", std::move(snippet)}, {"status", std::move(status)}};
  const auto outcome =
      context.client.put(youtube_address_with_query(videos, {{"part", "snippet,status"}}),
                         {{"Authorization", "Bearer " + *token}, {"Content-Type", "application/json"}}, body.dump());
  return read_youtube_api_reply(outcome, youtube_reply_messages::failed);
}

}  // namespace brindlemoor::connectors
