#include "connectors/remote_plugins/provider_reply.hpp"

#include "support/text/utf8.hpp"

namespace brindlemoor::connectors {

std::expected<std::string, std::string> read_limited_response_text(const http_client::HttpResponse& reply) {
  if (reply.content_length && *reply.content_length > provider_reply_limit) {
    return std::unexpected(std::string(provider_reply_too_large));
  }
  if (reply.body_over_limit || reply.body.size() > provider_reply_limit) {
    return std::unexpected(std::string(provider_reply_too_large));
  }
  if (!support::is_valid_utf8(reply.body)) return std::unexpected(std::string(provider_reply_invalid));
  return reply.body;
}

std::string request_failure_text(const http_client::HttpError& error, std::string_view no_reply) {
  return std::string(error.head_received ? provider_reply_unreadable : no_reply);
}

}  // namespace brindlemoor::connectors
