#include "personal_agents/runtime/runtime_channel.hpp"

#include "jsonrpc/envelope.hpp"
#include "platform/process/pipe.hpp"
#include "support/json/json_text.hpp"
#include "support/threads/bounded_line_reader.hpp"
#include "thread_runtime/per_turn/line_reader.hpp"

#include <string>
#include <system_error>

namespace brindlemoor::personal_agents {
namespace {

void read_runtime_stdout(RuntimeMessageQueue* queue, const platform::UniqueFd& output,
                         const platform::UniqueFd& exit_watch) {
  support::BoundedLineReader reader(output.get(), runtime_line_limit, exit_watch.get());
  reader.stop_at_limit();
  std::string line;
  while (true) {
    const auto read = reader.next(line);
    if (read == support::BoundedLineReader::Read::too_long) {
      queue->push(nlohmann::json{{"transportError", oversized_message_text}});
      break;
    }
    if (read != support::BoundedLineReader::Read::line) break;
    // A line that is not exactly one JSON value (an empty one included) is skipped.
    auto document = support::parse_json_document(line, support::DuplicateKeys::keep_last);
    if (!document) continue;
    if (queue->push(std::move(document->value)) != RuntimeMessageQueue::Offer::placed) break;
  }
  queue->close_sending();
}

}  // namespace

RuntimeReceived RuntimeMessageChannel::receive_for(std::chrono::milliseconds wait) {
  return receive_until(std::chrono::steady_clock::now() + wait);
}

RuntimeReceived RuntimeMessageChannel::receive_until(std::chrono::steady_clock::time_point deadline,
                                                     const std::stop_token& stop) {
  if (!queue_) return {std::nullopt, true};
  auto waited = queue_->pop_until(deadline, stop);
  return {std::move(waited.item), waited.closed};
}

nlohmann::json jsonrpc_request(std::uint64_t id, std::string_view method, nlohmann::json params) {
  return jsonrpc::request_envelope(id, method, std::move(params));
}

AgentResult<void> send_runtime_message(int input, const nlohmann::json& message) {
  std::string line = message.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  line.push_back('\n');
  if (input < 0 || !platform::write_to_pipe(input, line)) {
    return std::unexpected(std::string("The runtime connection closed."));
  }
  return {};
}

bool start_runtime_stdout_reader(std::shared_ptr<RuntimeMessageQueue> queue, platform::UniqueFd output,
                                 platform::UniqueFd exit_watch) {
  // The reader holds no share of its queue, whose end joins it: it may
  // never be the one to end it.
  try {
    queue->reader_ = support::OwnedThread(
        "agent-stdout", [queue = queue.get(), output = std::move(output), exit_watch = std::move(exit_watch)](
                            std::stop_token) { read_runtime_stdout(queue, output, exit_watch); });
    return true;
  } catch (const std::system_error&) {
    queue->close_sending();
    return false;
  }
}

support::OwnedThread start_runtime_stderr_drain(platform::UniqueFd errors) {
  try {
    return support::OwnedThread("agent-stderr", [errors = std::move(errors)](std::stop_token) {
      thread_runtime::drain_stream(errors.get(), thread_runtime::line_reader_buffer_bytes);
    });
  } catch (const std::system_error&) {
    return {};
  }
}

}  // namespace brindlemoor::personal_agents
