#pragma once
// One MCP message over HTTP: the POST that carries it to a remote MCP
// server, the status and session rules, and the reading of the reply (one
// JSON document or an event stream) into the messages to pass back. The
// remote plug-in and Gmail bridges share it; each words its own failures.

#include <cstddef>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "http_client/http_client.hpp"

namespace brindlemoor::connectors {

inline constexpr std::size_t max_mcp_session_id_bytes = 512;
inline constexpr std::size_t max_mcp_protocol_version_bytes = 64;

// The sentences with which one bridge reports each failure of the loop and
// of an exchange.
struct RemoteMcpSentences {
  std::string_view input_unreadable;
  std::string_view request_too_large;
  std::string_view output_unwritable;
  std::string_view unreachable;
  // Statuses outside 200 to 299 with a sentence of their own (401 always).
  std::vector<std::pair<long, std::string_view>> refused_statuses;
  std::string_view request_failed;  // every other status outside 200 to 299
  std::string_view reply_too_large;
  std::string_view reply_unreadable;
  std::string_view reply_not_utf8;
  std::string_view invalid_event_stream;
  std::string_view invalid_response;
};

// What the agent's session with the remote end has settled, kept for the
// life of the bridge process. Nothing ever clears a learnt value.
struct RemoteMcpSession {
  std::optional<std::string> session_id;
  std::optional<std::string> protocol_version;
};

// Where to post and with which bearer token.
struct RemoteMcpAccess {
  std::string endpoint;
  std::string access_token;
};

// At most 512 bytes, without NUL, carriage return or line feed.
bool is_valid_mcp_session_id(std::string_view text);

// Posts `message` and answers the messages of the reply, or the sentence of
// the failure. A session id the reply hands out is kept in `session`.
// `client` is expected to hold a body at most one byte past the reply limit.
std::expected<std::vector<nlohmann::json>, std::string> forward_remote_mcp_message(http_client::HttpClient& client,
                                                                                   const RemoteMcpAccess& access,
                                                                                   RemoteMcpSession& session,
                                                                                   const nlohmann::json& message,
                                                                                   const RemoteMcpSentences& sentences);

// The messages of a reply body: none for an empty one, the one JSON value
// of a body that is one, else one per "data:" line of an event stream.
std::expected<std::vector<nlohmann::json>, std::string> parse_remote_mcp_reply(std::string_view body,
                                                                               const RemoteMcpSentences& sentences);

// The replies to a request of the agent as they may be passed on: the
// requests and notifications the remote end sent along, and exactly one
// well-formed response carrying the request's id. Any other reply (an answer
// to another id, a second answer, a value that is no message, or none at
// all) fails with the invalid-response sentence, so that the request is
// still answered exactly once.
std::expected<std::vector<nlohmann::json>, std::string> settle_request_replies(const nlohmann::json& id,
                                                                               std::vector<nlohmann::json> replies,
                                                                               const RemoteMcpSentences& sentences);

// Compact JSON with every object's members in ascending byte order of their
// keys: how a bridge writes each message, on the wire and to the agent.
std::string write_mcp_json(const nlohmann::json& value);

}  // namespace brindlemoor::connectors
