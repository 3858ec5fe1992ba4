#include "connectors/remote_plugins/remote_mcp_bridge.hpp"

#include <algorithm>

#include "connectors/remote_plugins/provider_reply.hpp"
#include "jsonrpc/envelope.hpp"
#include "jsonrpc/line_loop.hpp"
#include "jsonrpc/mcp_tool_server.hpp"
#include "platform/process/pipe.hpp"
#include "support/json/json_text.hpp"

namespace brindlemoor::connectors {
namespace {

using nlohmann::json;

const json& parse_error_line() {
  static const json line = jsonrpc::error_envelope(nullptr, {jsonrpc::parse_error, "Parse error", nullptr});
  return line;
}

json failure_line(const json& id, std::string_view sentence) {
  return jsonrpc::error_envelope(id, {jsonrpc::mcp_tool_failed, std::string(sentence), nullptr});
}

bool is_remote_protocol_version(std::string_view text) {
  return text.size() <= max_mcp_protocol_version_bytes &&
         text.find_first_of(std::string_view("\0\r\n", 3)) == std::string_view::npos;
}

// The message as a request, a notification, a response or a batch; none for
// anything else, an empty line included.
std::optional<json> read_message(std::string_view line) {
  auto document = support::parse_json_document(line, support::DuplicateKeys::keep_last);
  if (!document || !(document->value.is_object() || document->value.is_array())) return std::nullopt;
  return std::move(document->value);
}

void capture_protocol_version(const json& message, RemoteMcpSession& session, const RemoteMcpBridgeHooks& hooks) {
  if (!message.is_object()) return;
  const auto method = message.find("method");
  if (method == message.end() || *method != "initialize") return;
  const auto params = message.find("params");
  if (params == message.end() || !params->is_object()) return;
  const auto version = params->find("protocolVersion");
  if (version == params->end() || !version->is_string()) return;
  const auto& text = version->get_ref<const std::string&>();
  const bool accepted =
      hooks.accepts_protocol_version ? hooks.accepts_protocol_version(text) : is_remote_protocol_version(text);
  if (accepted) session.protocol_version = text;
}

// The version the remote end answered an `initialize` with is the one the
// session speaks from then on, whatever the agent asked for.
void capture_negotiated_version(const json& message, const std::vector<json>& replies, RemoteMcpSession& session,
                                const RemoteMcpBridgeHooks& hooks) {
  if (message.value("method", json()) != "initialize") return;
  for (const auto& reply : replies) {
    if (reply.contains("method") || !reply.contains("result") || !reply["result"].is_object()) continue;
    const auto version = reply["result"].find("protocolVersion");
    if (version == reply["result"].end() || !version->is_string()) continue;
    const auto& text = version->get_ref<const std::string&>();
    const bool accepted =
        hooks.accepts_protocol_version ? hooks.accepts_protocol_version(text) : is_remote_protocol_version(text);
    if (accepted) session.protocol_version = text;
  }
}

// The id of a request (any id, null included: it is the agent's to choose);
// none for a notification, a response or a batch.
const json* request_id(const json& message) {
  if (!message.is_object() || !message.contains("method")) return nullptr;
  const auto id = message.find("id");
  return id == message.end() ? nullptr : &*id;
}

std::expected<std::vector<json>, std::string> forward(const json& message, http_client::HttpClient& client,
                                                      RemoteMcpSession& session, const RemoteMcpSentences& sentences,
                                                      const RemoteMcpBridgeHooks& hooks) {
  auto access = hooks.access();
  if (!access) return std::unexpected(std::move(access.error()));
  auto replies = forward_remote_mcp_message(client, *access, session, message, sentences);
  if (!replies) return replies;
  if (const json* id = request_id(message)) {
    replies = settle_request_replies(*id, std::move(*replies), sentences);
    if (!replies) return replies;
    capture_negotiated_version(message, *replies, session, hooks);
  }
  if (hooks.amend_replies) hooks.amend_replies(message, *replies);
  return replies;
}

}  // namespace

const RemoteMcpSentences& remote_plugin_mcp_sentences() {
  static const RemoteMcpSentences sentences{
      .input_unreadable = "The remote MCP input could not be read.",
      .request_too_large = "The remote MCP request was too large.",
      .output_unwritable = "The remote MCP response could not be written.",
      .unreachable = "The remote MCP server could not be reached.",
      .refused_statuses = {{401, "The plugin authorization expired. Reconnect the plugin."}},
      .request_failed = "The remote MCP request failed.",
      .reply_too_large = provider_reply_too_large,
      .reply_unreadable = provider_reply_unreadable,
      .reply_not_utf8 = provider_reply_invalid,
      .invalid_event_stream = "The remote MCP returned an invalid event stream.",
      .invalid_response = "The remote MCP returned an invalid response.",
  };
  return sentences;
}

bool write_mcp_output_line(int output, const json& value) {
  std::string line = write_mcp_json(value);
  line.push_back('\n');
  return platform::write_to_pipe(output, line);
}

std::optional<std::string> run_remote_mcp_bridge(int input, int output, http_client::HttpClient& client,
                                                 const RemoteMcpSentences& sentences,
                                                 const RemoteMcpBridgeHooks& hooks) {
  RemoteMcpSession session;
  const auto write = [&](const json& value) { return write_mcp_output_line(output, value); };
  // Every line is written for before the next is read; a failed write ends the bridge.
  const auto take = [&](std::string_view line) {
    const auto message = read_message(line);
    if (!message) return write(parse_error_line());
    if (hooks.answer_locally) {
      if (auto answer = hooks.answer_locally(*message)) return write(*answer);
    }
    // Only a message with an identifier hears of a failure.
    std::optional<json> id;
    if (message->is_object()) {
      if (const auto found = message->find("id"); found != message->end()) id = *found;
    }
    capture_protocol_version(*message, session, hooks);
    auto replies = forward(*message, client, session, sentences, hooks);
    if (!replies) return !id || write(failure_line(*id, replies.error()));
    return std::ranges::all_of(*replies, write);
  };
  switch (jsonrpc::serve_lines(input, {.limit = max_mcp_request_line_bytes, .end_on_too_long = true}, take)) {
    case jsonrpc::LineLoopEnd::input_ended:
      return std::nullopt;
    case jsonrpc::LineLoopEnd::input_failed:
      return std::string(sentences.input_unreadable);
    case jsonrpc::LineLoopEnd::line_too_long:
      return std::string(sentences.request_too_large);
    case jsonrpc::LineLoopEnd::taker_ended:
      break;
  }
  return std::string(sentences.output_unwritable);
}

}  // namespace brindlemoor::connectors
