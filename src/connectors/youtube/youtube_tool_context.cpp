#include "connectors/youtube/youtube_tool_context.hpp"

#include "connectors/youtube/youtube_api_reply.hpp"
#include "support/encoding/form_encoding.hpp"

namespace brindlemoor::connectors {

std::expected<std::string, std::string> ensure_youtube_access_token(YouTubeToolContext& context) {
  const std::lock_guard lock(context.token_mutex);
  if (std::chrono::steady_clock::now() >= context.access.expires_at) {
    auto renewed = refresh_youtube_access_token(context.client, context.credential);
    if (!renewed) return std::unexpected(std::move(renewed.error()));
    context.access = std::move(*renewed);
  }
  return context.access.token;
}

std::string youtube_address_with_query(const std::string& url, const YoutubeQuery& query) {
  return query.empty() ? url : url + "?" + support::form_body(query);
}

ToolResult youtube_api_get(YouTubeToolContext& context, const std::string& url, const YoutubeQuery& query) {
  auto token = ensure_youtube_access_token(context);
  if (!token) return std::unexpected(std::move(token.error()));
  const auto outcome =
      context.client.get(youtube_address_with_query(url, query), {{"Authorization", "Bearer " + *token}});
  return read_youtube_api_reply(outcome, youtube_reply_messages::failed);
}

ToolResult youtube_api_post(YouTubeToolContext& context, const std::string& url, const nlohmann::json& body) {
  auto token = ensure_youtube_access_token(context);
  if (!token) return std::unexpected(std::move(token.error()));
  const auto outcome =
      context.client.post(youtube_address_with_query(url, {{"part", "snippet"}}),
                          {{"Authorization", "Bearer " + *token}, {"Content-Type", "application/json"}}, body.dump());
  return read_youtube_api_reply(outcome, youtube_reply_messages::failed);
}

}  // namespace brindlemoor::connectors
