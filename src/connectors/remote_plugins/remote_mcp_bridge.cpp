#include "connectors/remote_plugins/remote_mcp_bridge.hpp"

#include <algorithm>
#include <memory>
#include <mutex>
#include <stop_token>

#include "connectors/common/connector_http_clients.hpp"
#include "connectors/remote_plugins/provider_reply.hpp"
#include "jsonrpc/envelope.hpp"
#include "jsonrpc/line_loop.hpp"
#include "jsonrpc/mcp_calls.hpp"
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

// Served beside the reading: a request, but not the one that opens the
// session, which every later message carries.
bool served_beside(const json& message) {
  return request_id(message) != nullptr && message.value("method", json()) != "initialize";
}

bool is_cancellation(const json& message) {
  return message.is_object() && message.value("method", json()) == "notifications/cancelled";
}

// The clients that carry messages to the remote end, one per message under
// way. One whose message went through waits for the next, so that its
// connection is used again; a withdrawn message's client is let go, as the
// stop that ended its transfer stays raised.
class RelayClients {
 public:
  struct Held {
    std::stop_source stop;
    http_client::HttpClient client;
  };

  std::unique_ptr<Held> take() {
    {
      std::lock_guard lock(mutex_);
      if (!idle_.empty()) {
        auto held = std::move(idle_.back());
        idle_.pop_back();
        return held;
      }
    }
    std::stop_source stop;
    auto client = build_remote_mcp_http_client(stop.get_token());
    if (!client) return nullptr;
    return std::make_unique<Held>(Held{std::move(stop), std::move(*client)});
  }

  void give_back(std::unique_ptr<Held> held) {
    if (held->stop.stop_requested()) return;
    std::lock_guard lock(mutex_);
    idle_.push_back(std::move(held));
  }

 private:
  std::mutex mutex_;
  std::vector<std::unique_ptr<Held>> idle_;
};

class Relay {
 public:
  Relay(int output, const RemoteMcpSentences& sentences, const RemoteMcpBridgeHooks& hooks)
      : output_(output), sentences_(sentences), hooks_(hooks) {}

  // False once the output cannot be written.
  bool take(std::string_view line) {
    if (output_failed()) return false;
    auto message = read_message(line);
    if (!message) return write({parse_error_line()});
    if (hooks_.answer_locally) {
      if (auto answer = hooks_.answer_locally(*message)) return write({std::move(*answer)});
    }
    {
      std::lock_guard lock(session_mutex_);
      capture_protocol_version(*message, session_, hooks_);
    }
    // The remote end hears of the cancellation too; here the call ends.
    if (is_cancellation(*message)) calls_.withdraw(message->value("params", json()));
    if (served_beside(*message)) return start(std::move(*message));
    return write(answer(*message, {}));
  }

  std::optional<std::string> finish(jsonrpc::LineLoopEnd end) {
    // Requests the agent made before its input ended are still awaited.
    if (end == jsonrpc::LineLoopEnd::input_ended || end == jsonrpc::LineLoopEnd::line_too_long) {
      calls_.wait_until_idle();
    } else {
      calls_.cancel_all();
    }
    calls_.stop();
    if (output_failed()) return std::string(sentences_.output_unwritable);
    switch (end) {
      case jsonrpc::LineLoopEnd::input_ended:
        return std::nullopt;
      case jsonrpc::LineLoopEnd::input_failed:
        return std::string(sentences_.input_unreadable);
      case jsonrpc::LineLoopEnd::line_too_long:
        return std::string(sentences_.request_too_large);
      case jsonrpc::LineLoopEnd::taker_ended:
        break;
    }
    return std::string(sentences_.output_unwritable);
  }

 private:
  bool start(json message) {
    const json id = *request_id(message);
    auto call = calls_.open(id);
    if (!call) return write({jsonrpc::error_envelope(id, std::move(call.error()))});
    // A ping goes on to the remote end as every request does, in a place
    // kept for pings, so that held calls never keep it waiting.
    const auto lane = message.value("method", json()) == "ping" ? jsonrpc::McpLane::ping : jsonrpc::McpLane::call;
    const auto started = calls_.run(
        *call,
        [this, message = std::move(message), held = *call] {
          auto lines = answer(message, held->stop_token());
          held->answer([&] { write(lines); });
        },
        lane);
    if (started == jsonrpc::McpStart::started) return true;
    const json refusal = started == jsonrpc::McpStart::busy ? jsonrpc::error_envelope(id, jsonrpc::mcp_busy_error())
                                                            : failure_line(id, sentences_.unreachable);
    bool written = true;
    (*call)->answer([&] { written = write({refusal}); });
    return written;
  }

  // The lines to write for a message: the remote end's replies, or the
  // failure when the message has an identifier to tell it to.
  std::vector<json> answer(const json& message, std::stop_token stop) {
    auto replies = forward(message, std::move(stop));
    if (replies) return std::move(*replies);
    if (!message.is_object()) return {};
    const auto id = message.find("id");
    if (id == message.end()) return {};
    return {failure_line(*id, replies.error())};
  }

  std::expected<std::vector<json>, std::string> forward(const json& message, std::stop_token stop) {
    auto access = hooks_.access();
    if (!access) return std::unexpected(std::move(access.error()));
    auto held = clients_.take();
    if (!held) return std::unexpected(std::string(sentences_.unreachable));
    RemoteMcpSession session;
    {
      std::lock_guard lock(session_mutex_);
      session = session_;
    }
    const auto known = session.session_id;
    std::expected<std::vector<json>, std::string> replies;
    {
      std::stop_callback abort(stop, [&held] { held->stop.request_stop(); });
      replies = forward_remote_mcp_message(held->client, *access, session, message, sentences_);
    }
    clients_.give_back(std::move(held));
    if (session.session_id != known) {
      std::lock_guard lock(session_mutex_);
      session_.session_id = std::move(session.session_id);
    }
    if (!replies) return replies;
    if (const json* id = request_id(message)) {
      replies = settle_request_replies(*id, std::move(*replies), sentences_);
      if (!replies) return replies;
      std::lock_guard lock(session_mutex_);
      capture_negotiated_version(message, *replies, session_, hooks_);
    }
    if (hooks_.amend_replies) hooks_.amend_replies(message, *replies);
    return replies;
  }

  // One message's lines together: answers written from several threads never interleave.
  bool write(const std::vector<json>& lines) {
    std::lock_guard lock(output_mutex_);
    if (output_failed_) return false;
    output_failed_ =
        !std::ranges::all_of(lines, [this](const json& line) { return write_mcp_output_line(output_, line); });
    return !output_failed_;
  }

  bool output_failed() {
    std::lock_guard lock(output_mutex_);
    return output_failed_;
  }

  const int output_;
  const RemoteMcpSentences& sentences_;
  const RemoteMcpBridgeHooks& hooks_;
  std::mutex session_mutex_;
  RemoteMcpSession session_;
  std::mutex output_mutex_;
  bool output_failed_ = false;
  RelayClients clients_;
  // Last: its threads end before anything they use is gone.
  jsonrpc::McpCalls calls_;
};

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

std::optional<std::string> run_remote_mcp_bridge(int input, int output, const RemoteMcpSentences& sentences,
                                                 const RemoteMcpBridgeHooks& hooks) {
  Relay relay(output, sentences, hooks);
  const auto end = jsonrpc::serve_lines(input, {.limit = max_mcp_request_line_bytes, .end_on_too_long = true},
                                        [&](std::string_view line) { return relay.take(line); });
  return relay.finish(end);
}

}  // namespace brindlemoor::connectors
