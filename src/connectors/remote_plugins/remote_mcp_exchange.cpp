#include "connectors/remote_plugins/remote_mcp_exchange.hpp"

#include "support/text/ascii_text.hpp"

#include <algorithm>

#include "connectors/remote_plugins/provider_reply.hpp"
#include "jsonrpc/envelope.hpp"
#include "support/json/json_text.hpp"
#include "support/text/utf8.hpp"

namespace brindlemoor::connectors {
namespace {

using nlohmann::json;

bool splits_lines(std::string_view text) {
  return text.find_first_of(std::string_view("\0\r\n", 3)) != std::string_view::npos;
}

// A session id counts only when every byte is visible ASCII or a tab.
std::optional<std::string> received_session_id(const http_client::HttpHeaders& headers) {
  for (const auto& [name, value] : headers) {
    if (!support::equals_ascii_case_insensitive(name, "mcp-session-id")) continue;
    const bool visible = std::ranges::all_of(value, [](char c) {
      const auto byte = static_cast<unsigned char>(c);
      return byte == '\t' || (byte >= 32 && byte <= 126);
    });
    if (!visible || !is_valid_mcp_session_id(value)) return std::nullopt;
    return value;
  }
  return std::nullopt;
}

std::optional<json> parse_one_value(std::string_view text) {
  auto document = support::parse_json_document(text, support::DuplicateKeys::keep_last);
  if (!document) return std::nullopt;
  return std::move(document->value);
}

http_client::HttpHeaders exchange_headers(const RemoteMcpAccess& access, const RemoteMcpSession& session) {
  http_client::HttpHeaders headers = {{"Authorization", "Bearer " + access.access_token},
                                      {"Accept", "application/json, text/event-stream"},
                                      {"Content-Type", "application/json"}};
  if (session.session_id) headers.emplace_back("Mcp-Session-Id", *session.session_id);
  if (session.protocol_version) headers.emplace_back("MCP-Protocol-Version", *session.protocol_version);
  return headers;
}

}  // namespace

bool is_valid_mcp_session_id(std::string_view text) {
  return text.size() <= max_mcp_session_id_bytes && !splits_lines(text);
}

std::string write_mcp_json(const json& value) { return value.dump(-1, ' ', false, json::error_handler_t::replace); }

std::expected<std::vector<json>, std::string> forward_remote_mcp_message(http_client::HttpClient& client,
                                                                         const RemoteMcpAccess& access,
                                                                         RemoteMcpSession& session, const json& message,
                                                                         const RemoteMcpSentences& sentences) {
  auto reply = client.post(access.endpoint, exchange_headers(access, session), write_mcp_json(message));
  if (!reply) {
    return std::unexpected(
        std::string(reply.error().head_received ? sentences.reply_unreadable : sentences.unreachable));
  }
  const long status = reply->status;
  if (status == 202 || status == 204) return std::vector<json>{};
  if (status < 200 || status > 299) {
    const auto refused =
        std::ranges::find(sentences.refused_statuses, status, &std::pair<long, std::string_view>::first);
    return std::unexpected(
        std::string(refused != sentences.refused_statuses.end() ? refused->second : sentences.request_failed));
  }
  auto session_id = received_session_id(reply->headers);
  if ((reply->content_length && *reply->content_length > provider_reply_limit) || reply->body_over_limit ||
      reply->body.size() > provider_reply_limit) {
    return std::unexpected(std::string(sentences.reply_too_large));
  }
  if (!support::is_valid_utf8(reply->body)) return std::unexpected(std::string(sentences.reply_not_utf8));
  if (session_id) session.session_id = std::move(session_id);
  return parse_remote_mcp_reply(reply->body, sentences);
}

std::expected<std::vector<json>, std::string> parse_remote_mcp_reply(std::string_view body,
                                                                     const RemoteMcpSentences& sentences) {
  const std::string_view trimmed = support::trim_white_space(body);
  if (trimmed.empty()) return std::vector<json>{};
  if (auto whole = parse_one_value(trimmed)) return std::vector<json>{std::move(*whole)};
  // An event stream: each "data:" line is a message of its own.
  std::vector<json> messages;
  while (!body.empty()) {
    const std::size_t feed = body.find('\n');
    std::string_view line = body.substr(0, feed);
    body.remove_prefix(feed == std::string_view::npos ? body.size() : feed + 1);
    if (line.ends_with('\r')) line.remove_suffix(1);
    if (!line.starts_with("data:")) continue;
    const std::string_view payload = support::trim_white_space(line.substr(5));
    if (payload.empty() || payload == "[DONE]") continue;
    auto message = parse_one_value(payload);
    if (!message) return std::unexpected(std::string(sentences.invalid_event_stream));
    messages.push_back(std::move(*message));
  }
  if (messages.empty()) return std::unexpected(std::string(sentences.invalid_response));
  return messages;
}

std::expected<std::vector<json>, std::string> settle_request_replies(const json& id, std::vector<json> replies,
                                                                     const RemoteMcpSentences& sentences) {
  std::size_t answers = 0;
  for (const auto& reply : replies) {
    const bool from_remote = reply.is_object() && reply.contains("method") && reply["method"].is_string();
    if (from_remote) continue;
    if (!jsonrpc::is_well_formed_response(reply) || reply["id"] != id) {
      return std::unexpected(std::string(sentences.invalid_response));
    }
    ++answers;
  }
  if (answers != 1) return std::unexpected(std::string(sentences.invalid_response));
  return replies;
}

}  // namespace brindlemoor::connectors
