#include "connectors/youtube/youtube_tool_schemas.hpp"

#include <array>

namespace brindlemoor::connectors {
namespace {

using nlohmann::json;

constexpr std::array<YoutubeToolDefinition, 10> definitions{{
    {"youtube_channel_get", "Get identity, statistics and upload-playlist details for the connected channel."},
    {"youtube_videos_list", "List videos from the connected channel's uploads playlist."},
    {"youtube_video_get", "Get metadata, status and statistics for one video."},
    {"youtube_playlists_list", "List playlists owned by the connected channel."},
    {"youtube_comments_list", "List comment threads for a video."},
    {"youtube_analytics_query",
     "Query YouTube Analytics for the connected channel using bounded dates, metrics and optional dimensions or "
     "filters."},
    {"youtube_upload_video", "Upload a video file contained in the active workspace. Privacy defaults to private.",
     false, true, false},
    {"youtube_update_video", "Update metadata or privacy for a video owned by the connected channel.", false, false,
     true},
    {"youtube_reply_to_comment", "Reply to a YouTube comment as the connected channel.", false, false, true},
    {"youtube_add_video_to_playlist", "Add a video to a playlist owned by the connected channel.", false, false, true},
}};

json text(std::size_t max_length, std::size_t min_length = 0) {
  json schema{{"type", "string"}, {"maxLength", max_length}};
  if (min_length > 0) schema["minLength"] = min_length;
  return schema;
}

json whole_number(int maximum) { return {{"type", "integer"}, {"minimum", 1}, {"maximum", maximum}}; }

json privacy() { return {{"type", "string"}, {"enum", json::array({"private", "unlisted", "public"})}}; }

json tags() { return {{"type", "array"}, {"maxItems", 30}, {"items", text(100)}}; }

json date() { return {{"type", "string"}, {"pattern", "^[0-9]{4}-[0-9]{2}-[0-9]{2}$"}}; }

json schema(json properties, json required) {
  return {{"type", "object"},
          {"additionalProperties", false},
          {"properties", std::move(properties)},
          {"required", std::move(required)}};
}

}  // namespace

std::span<const YoutubeToolDefinition> youtube_tool_definitions() { return definitions; }

bool youtube_pack_offers(std::string_view pack, const YoutubeToolDefinition& tool) {
  if (tool.needs_manage) return pack == "manage";
  if (tool.needs_upload) return pack == "upload" || pack == "manage";
  return true;
}

std::optional<YoutubeToolDefinition> find_offered_youtube_tool(std::string_view pack, std::string_view name) {
  for (const auto& tool : definitions) {
    if (tool.name == name) return youtube_pack_offers(pack, tool) ? std::optional(tool) : std::nullopt;
  }
  return std::nullopt;
}

json youtube_tool_input_schema(std::string_view name) {
  const json paging_50{{"maxResults", whole_number(50)}, {"pageToken", text(512)}};
  if (name == "youtube_videos_list" || name == "youtube_playlists_list") return schema(paging_50, json::array());
  if (name == "youtube_video_get") return schema({{"videoId", text(64, 1)}}, json::array({"videoId"}));
  if (name == "youtube_comments_list") {
    return schema({{"videoId", text(64, 1)}, {"maxResults", whole_number(100)}, {"pageToken", text(512)}},
                  json::array({"videoId"}));
  }
  if (name == "youtube_analytics_query") {
    return schema({{"startDate", date()},
                   {"endDate", date()},
                   {"metrics", text(500)},
                   {"dimensions", text(500)},
                   {"filters", text(1000)},
                   {"sort", text(500)}},
                  json::array({"startDate", "endDate", "metrics"}));
  }
  if (name == "youtube_upload_video") {
    return schema({{"filePath", text(4096)},
                   {"title", text(100, 1)},
                   {"description", text(5000)},
                   {"privacyStatus", privacy()},
                   {"categoryId", text(8)},
                   {"tags", tags()}},
                  json::array({"filePath", "title"}));
  }
  if (name == "youtube_update_video") {
    return schema({{"videoId", text(64)},
                   {"title", text(100, 1)},
                   {"description", text(5000)},
                   {"privacyStatus", privacy()},
                   {"tags", tags()}},
                  json::array({"videoId"}));
  }
  if (name == "youtube_reply_to_comment") {
    return schema({{"parentId", text(128)}, {"text", text(10000, 1)}}, json::array({"parentId", "text"}));
  }
  if (name == "youtube_add_video_to_playlist") {
    return schema({{"playlistId", text(64)}, {"videoId", text(64)}}, json::array({"playlistId", "videoId"}));
  }
  return schema(json::object(), json::array());
}

json build_youtube_mcp_tool_schemas(std::string_view pack) {
  json tools = json::array();
  for (const auto& tool : definitions) {
    if (!youtube_pack_offers(pack, tool)) continue;
    tools.push_back(
        {{"name", tool.name},
         {"description", tool.description},
         {"inputSchema", youtube_tool_input_schema(tool.name)},
         {"annotations",
          {{"readOnlyHint", tool.read_only}, {"destructiveHint", !tool.read_only}, {"openWorldHint", true}}}});
  }
  return tools;
}

}  // namespace brindlemoor::connectors
