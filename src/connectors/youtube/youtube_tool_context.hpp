#pragma once
// What the YouTube tool server keeps for its life, and the authorised
// requests its tools make with it.

#include <expected>
#include <filesystem>
#include <mutex>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "connectors/google/google_credentials.hpp"
#include "connectors/youtube/youtube_token.hpp"
#include "connectors/youtube/youtube_tool_arguments.hpp"
#include "http_client/http_client.hpp"

namespace brindlemoor::connectors {

struct YouTubeToolContext {
  std::string connection_id;
  std::string channel_id;
  std::string permission_pack;
  std::filesystem::path root;  // canonical
  YouTubeCredential credential;
  http_client::HttpClient client;  // 30 seconds a request
  std::mutex token_mutex;
  YoutubeAccessToken access;
};

using ToolResult = std::expected<nlohmann::json, std::string>;

// The current access token, renewed first once it has expired.
std::expected<std::string, std::string> ensure_youtube_access_token(YouTubeToolContext& context);

// `url` with the pairs as its form-encoded query.
std::string youtube_address_with_query(const std::string& url, const YoutubeQuery& query);

// One authorised GET, its reply read by read_youtube_api_reply.
ToolResult youtube_api_get(YouTubeToolContext& context, const std::string& url, const YoutubeQuery& query);

// One authorised POST of a JSON body, with the query pair part=snippet.
ToolResult youtube_api_post(YouTubeToolContext& context, const std::string& url, const nlohmann::json& body);

}  // namespace brindlemoor::connectors
