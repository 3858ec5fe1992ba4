#include "connectors/youtube/youtube_tools.hpp"

#include "connectors/google/google_addresses.hpp"
#include "connectors/youtube/youtube_tool_schemas.hpp"

namespace brindlemoor::connectors {
namespace {

using nlohmann::json;
namespace tool_messages = youtube_tool_messages;

constexpr std::size_t tool_name_limit = 64;
constexpr std::size_t upload_playlist_limit = 64;

// Appends the optional text argument as a query pair when it is given.
std::expected<void, std::string> add_optional_pair(YoutubeQuery& query, const json& arguments, const char* name,
                                                   std::size_t limit) {
  auto text = read_text_argument(arguments, name, limit);
  if (!text) return std::unexpected(std::move(text.error()));
  if (*text) query.emplace_back(name, std::move(**text));
  return {};
}

ToolResult channel_get(YouTubeToolContext& context) {
  return youtube_api_get(context, youtube_data_api_address("/youtube/v3/channels"),
                         {{"part", "id,snippet,statistics,contentDetails,status"}, {"id", context.channel_id}});
}

ToolResult videos_list(YouTubeToolContext& context, const json& arguments) {
  auto paging = read_paging_arguments(arguments, 50);
  if (!paging) return std::unexpected(std::move(paging.error()));
  auto channel = channel_get(context);
  if (!channel) return channel;
  const json::json_pointer uploads_at("/items/0/contentDetails/relatedPlaylists/uploads");
  const json* uploads = channel->contains(uploads_at) ? &channel->at(uploads_at) : nullptr;
  if (uploads == nullptr || !uploads->is_string() ||
      uploads->get_ref<const std::string&>().size() > upload_playlist_limit) {
    return tool_failure("The connected channel's upload playlist is unavailable.");
  }
  YoutubeQuery query{{"part", "id,snippet,contentDetails,status"}, {"playlistId", uploads->get<std::string>()}};
  query.insert(query.end(), paging->begin(), paging->end());
  return youtube_api_get(context, youtube_data_api_address("/youtube/v3/playlistItems"), query);
}

ToolResult video_get(YouTubeToolContext& context, const json& arguments) {
  auto video = read_identifier_argument(arguments, "videoId");
  if (!video) return std::unexpected(std::move(video.error()));
  return youtube_api_get(context, youtube_data_api_address("/youtube/v3/videos"),
                         {{"part", "id,snippet,contentDetails,statistics,status"}, {"id", *video}});
}

ToolResult playlists_list(YouTubeToolContext& context, const json& arguments) {
  auto paging = read_paging_arguments(arguments, 50);
  if (!paging) return std::unexpected(std::move(paging.error()));
  YoutubeQuery query{{"part", "id,snippet,contentDetails,status"}, {"channelId", context.channel_id}};
  query.insert(query.end(), paging->begin(), paging->end());
  return youtube_api_get(context, youtube_data_api_address("/youtube/v3/playlists"), query);
}

ToolResult comments_list(YouTubeToolContext& context, const json& arguments) {
  auto paging = read_paging_arguments(arguments, 100);
  if (!paging) return std::unexpected(std::move(paging.error()));
  auto video = read_identifier_argument(arguments, "videoId");
  if (!video) return std::unexpected(std::move(video.error()));
  YoutubeQuery query{{"part", "id,snippet,replies"}, {"videoId", *video}};
  query.insert(query.end(), paging->begin(), paging->end());
  return youtube_api_get(context, youtube_data_api_address("/youtube/v3/commentThreads"), query);
}

ToolResult analytics_query(YouTubeToolContext& context, const json& arguments) {
  auto metrics = read_text_argument(arguments, "metrics", 500);
  if (!metrics) return std::unexpected(std::move(metrics.error()));
  if (!*metrics || (*metrics)->empty()) return tool_failure("YouTube Analytics metrics are required.");
  auto start = read_date_argument(arguments, "startDate");
  if (!start) return std::unexpected(std::move(start.error()));
  auto end = read_date_argument(arguments, "endDate");
  if (!end) return std::unexpected(std::move(end.error()));
  YoutubeQuery query{{"ids", "channel==MINE"}, {"startDate", *start}, {"endDate", *end}, {"metrics", **metrics}};
  for (const auto& [name, limit] : {std::pair{"dimensions", 500}, {"filters", 1000}, {"sort", 500}}) {
    if (auto added = add_optional_pair(query, arguments, name, static_cast<std::size_t>(limit)); !added) {
      return std::unexpected(std::move(added.error()));
    }
  }
  return youtube_api_get(context, youtube_analytics_address("/v2/reports"), query);
}

ToolResult reply_to_comment(YouTubeToolContext& context, const json& arguments) {
  auto parent = read_identifier_argument(arguments, "parentId");
  if (!parent) return std::unexpected(std::move(parent.error()));
  auto text = read_text_argument(arguments, "text", 10000);
  if (!text) return std::unexpected(std::move(text.error()));
  if (!*text || (*text)->empty()) return tool_failure("A YouTube reply is required.");
  return youtube_api_post(context, youtube_data_api_address("/youtube/v3/comments"),
                          {{"snippet", {{"parentId", *parent}, {"textOriginal", **text}}}});
}

ToolResult add_video_to_playlist(YouTubeToolContext& context, const json& arguments) {
  auto playlist = read_identifier_argument(arguments, "playlistId");
  if (!playlist) return std::unexpected(std::move(playlist.error()));
  auto video = read_identifier_argument(arguments, "videoId");
  if (!video) return std::unexpected(std::move(video.error()));
  return youtube_api_post(
      context, youtube_data_api_address("/youtube/v3/playlistItems"),
      {{"snippet", {{"playlistId", *playlist}, {"resourceId", {{"kind", "youtube#video"}, {"videoId", *video}}}}}});
}

// Only the members of the tool's schema may be given.
bool only_declared_arguments(std::string_view tool, const json& arguments) {
  const json properties = youtube_tool_input_schema(tool).at("properties");
  for (const auto& [name, ignored] : arguments.items()) {
    if (!properties.contains(name)) return false;
  }
  return true;
}

}  // namespace

ToolResult run_youtube_tool(YouTubeToolContext& context, const json& params) {
  if (!params.is_object()) return tool_failure("Invalid YouTube tool call.");
  for (const auto& [member, ignored] : params.items()) {
    if (member != "name" && member != "arguments" && member != "_meta")
      return tool_failure("Invalid YouTube tool call.");
  }
  const auto name = params.find("name");
  if (name == params.end() || !name->is_string() || name->get_ref<const std::string&>().size() > tool_name_limit) {
    return tool_failure("Invalid YouTube tool name.");
  }
  const auto given = params.find("arguments");
  const json arguments = given != params.end() && given->is_object() ? *given : json::object();
  const auto tool = find_offered_youtube_tool(context.permission_pack, name->get_ref<const std::string&>());
  if (!tool) return tool_failure(youtube_tool_unavailable);
  if (!only_declared_arguments(tool->name, arguments)) return tool_failure(tool_messages::invalid_arguments);

  const std::string_view tool_name = tool->name;
  if (tool_name == "youtube_channel_get") return channel_get(context);
  if (tool_name == "youtube_videos_list") return videos_list(context, arguments);
  if (tool_name == "youtube_video_get") return video_get(context, arguments);
  if (tool_name == "youtube_playlists_list") return playlists_list(context, arguments);
  if (tool_name == "youtube_comments_list") return comments_list(context, arguments);
  if (tool_name == "youtube_analytics_query") return analytics_query(context, arguments);
  if (tool_name == "youtube_upload_video") return upload_youtube_video(context, arguments);
  if (tool_name == "youtube_update_video") return update_youtube_video(context, arguments);
  if (tool_name == "youtube_reply_to_comment") return reply_to_comment(context, arguments);
  return add_video_to_playlist(context, arguments);
}

}  // namespace brindlemoor::connectors
