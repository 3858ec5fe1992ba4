#pragma once
// The agent protocol's framing over a runtime's standard streams: one
// compact JSON value and a line feed per message in each direction.
//
// A reader thread turns each line of the runtime's output into a JSON value
// and queues it, at most 256 at a time (the reader then waits, and the
// runtime in turn blocks on its full pipe); a drain thread reads and drops
// the runtime's diagnostics so that it never blocks on them. Each ends at
// the end of its pipe, and the reader also when the receiving end is gone or
// a line passes 1 MiB; given the runtime's exit descriptor, the reader also
// ends once the runtime has exited and its pipe is empty, though a process it
// started may still hold the pipe open. The reader belongs to its queue and the drain to
// whoever started it: each is joined when its owner goes, which therefore
// ends the runtime (and with it the pipe's writers) first.

#include "personal_agents/records/agent_ids.hpp"
#include "platform/process/unique_fd.hpp"
#include "support/threads/bounded_queue.hpp"
#include "support/threads/owned_thread.hpp"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <stop_token>
#include <string_view>

#include <nlohmann/json.hpp>

namespace brindlemoor::personal_agents {

inline constexpr std::size_t runtime_channel_capacity = 256;
// The most bytes of a message line, its line feed included.
inline constexpr std::size_t runtime_line_limit = 1'048'575;
inline constexpr std::string_view oversized_message_text = "The runtime produced an oversized message.";

// The messages read from one runtime, with the thread that reads them.
class RuntimeMessageQueue : public support::BoundedQueue<nlohmann::json> {
 public:
  using BoundedQueue::BoundedQueue;
  RuntimeMessageQueue(const RuntimeMessageQueue&) = delete;
  RuntimeMessageQueue& operator=(const RuntimeMessageQueue&) = delete;
  // The reader, woken from a wait for room, is joined before the queue goes.
  ~RuntimeMessageQueue() {
    close_receiving();
    reader_.join();
  }

 private:
  friend bool start_runtime_stdout_reader(std::shared_ptr<RuntimeMessageQueue> queue, platform::UniqueFd output,
                                          platform::UniqueFd exit_watch);
  support::OwnedThread reader_;
};

// What one wait on the channel gives.
struct RuntimeReceived {
  std::optional<nlohmann::json> message;
  // The reader has ended and every queued message was taken.
  bool disconnected = false;
};

// The receiving end. Dropping it tells the reader, whose next send then ends it.
class RuntimeMessageChannel {
 public:
  explicit RuntimeMessageChannel(std::shared_ptr<RuntimeMessageQueue> queue) : queue_(std::move(queue)) {}
  RuntimeMessageChannel(RuntimeMessageChannel&&) noexcept = default;
  RuntimeMessageChannel& operator=(RuntimeMessageChannel&& other) noexcept {
    if (this != &other) {
      close();
      queue_ = std::move(other.queue_);
    }
    return *this;
  }
  ~RuntimeMessageChannel() { close(); }

  // The next message, waiting at most `wait`.
  RuntimeReceived receive_for(std::chrono::milliseconds wait);
  // The next message, waiting until `deadline` or until `stop` is requested.
  RuntimeReceived receive_until(std::chrono::steady_clock::time_point deadline, const std::stop_token& stop = {});

  void close() {
    if (queue_) queue_->close_receiving();
    queue_.reset();
  }

 private:
  std::shared_ptr<RuntimeMessageQueue> queue_;
};

// A request as the runtime reads it, numbered by the caller.
nlohmann::json jsonrpc_request(std::uint64_t id, std::string_view method, nlohmann::json params);

// Writes the value's compact text and a line feed to the runtime's input.
AgentResult<void> send_runtime_message(int input, const nlohmann::json& message);

// Starts the thread that reads the runtime's output into `queue`, which owns
// it; it closes the queue's sending side when it ends, which is at the
// runtime's exit when `exit_watch` is its exit descriptor. False when no
// thread could start.
bool start_runtime_stdout_reader(std::shared_ptr<RuntimeMessageQueue> queue, platform::UniqueFd output,
                                 platform::UniqueFd exit_watch = {});

// Starts the thread that reads and drops the runtime's diagnostics; none
// (not present) when no thread could start.
support::OwnedThread start_runtime_stderr_drain(platform::UniqueFd errors);

}  // namespace brindlemoor::personal_agents
