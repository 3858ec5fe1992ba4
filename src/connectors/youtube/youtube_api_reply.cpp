#include "connectors/youtube/youtube_api_reply.hpp"

#include "support/json/json_text.hpp"

namespace brindlemoor::connectors {

namespace reply_messages = youtube_reply_messages;

std::expected<nlohmann::json, std::string> read_youtube_api_reply(const http_client::HttpResponse& reply) {
  switch (reply.status) {
    case 401:
      return std::unexpected(std::string(reply_messages::expired));
    case 403:
      return std::unexpected(std::string(reply_messages::denied));
    case 404:
      return std::unexpected(std::string(reply_messages::not_found));
    case 429:
      return std::unexpected(std::string(reply_messages::rate_limited));
    default:
      break;
  }
  if (reply.status < 200 || reply.status > 299) return std::unexpected(std::string(reply_messages::failed));
  if (reply.content_length && *reply.content_length > youtube_reply_limit) {
    return std::unexpected(std::string(reply_messages::too_large));
  }
  if (reply.body_over_limit || reply.body.size() > youtube_reply_limit) {
    return std::unexpected(std::string(reply_messages::too_large));
  }
  auto document = support::parse_json_document(reply.body, support::DuplicateKeys::keep_last);
  if (!document) return std::unexpected(std::string(reply_messages::invalid));
  return std::move(document->value);
}

std::expected<nlohmann::json, std::string> read_youtube_api_reply(
    const std::expected<http_client::HttpResponse, http_client::HttpError>& outcome, std::string_view no_reply) {
  if (!outcome)
    return std::unexpected(std::string(outcome.error().head_received ? reply_messages::unreadable : no_reply));
  return read_youtube_api_reply(*outcome);
}

}  // namespace brindlemoor::connectors
