#pragma once
// What a session's stream threads hand it: the channel they push into, the
// signal that wakes whoever waits for the server, and the threads themselves,
// which live no longer than the channel they feed.

#include "support/threads/bounded_queue.hpp"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <stop_token>
#include <string>

#include <nlohmann/json.hpp>

namespace brindlemoor::lsp {

inline constexpr std::size_t lsp_inbound_capacity = 2048;

struct LspReaderMessage {
  enum class Kind { message, standard_error, exited, failed };
  Kind kind = Kind::message;
  nlohmann::json message;  // a JSON-RPC message
  std::string text;        // standard-error text, or why the stream failed
};

// Counts what arrived on the channels that share it. A waiter reads the count
// before it looks at what arrived, then sleeps until the count moves, so an
// arrival between its look and its sleep still wakes it.
class LspArrivalSignal {
 public:
  std::uint64_t count() const {
    std::lock_guard lock(mutex_);
    return count_;
  }

  void signal() {
    {
      std::lock_guard lock(mutex_);
      ++count_;
      // Under the lock, so that a token handed out for this count is raised.
      raise_.request_stop();
      raise_ = std::stop_source();
    }
    changed_.notify_all();
  }

  // Raised once the count differs from `seen`, for a wait on another
  // condition that an arrival must end as well.
  std::stop_token raised_after(std::uint64_t seen) const {
    std::lock_guard lock(mutex_);
    if (count_ == seen) return raise_.get_token();
    std::stop_source raised;
    raised.request_stop();
    return raised.get_token();
  }

  // Until the count differs from `seen` or the deadline passes.
  void wait_past(std::uint64_t seen, std::chrono::steady_clock::time_point deadline) {
    std::unique_lock lock(mutex_);
    changed_.wait_until(lock, deadline, [&] { return count_ != seen; });
  }

 private:
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::uint64_t count_ = 0;
  std::stop_source raise_;
};

struct LspStreamThreads;

class LspInboundChannel : public support::BoundedQueue<LspReaderMessage> {
 public:
  // Without a signal the channel makes one of its own.
  explicit LspInboundChannel(std::size_t capacity, std::shared_ptr<LspArrivalSignal> arrivals = nullptr);
  // Stops and joins the stream threads still running.
  ~LspInboundChannel();
  LspInboundChannel(const LspInboundChannel&) = delete;
  LspInboundChannel& operator=(const LspInboundChannel&) = delete;

  Offer try_push(LspReaderMessage item);
  Offer push(LspReaderMessage item);

  const std::shared_ptr<LspArrivalSignal>& arrivals() const { return arrivals_; }

  // The threads feeding this channel; kept until stopped.
  void adopt_stream_threads(std::unique_ptr<LspStreamThreads> threads);
  // Stops the threads at once, whatever their streams still hold, and joins
  // them. Must not run on one of them.
  void stop_stream_threads();

 private:
  using Queue = support::BoundedQueue<LspReaderMessage>;

  const std::shared_ptr<LspArrivalSignal> arrivals_;
  std::mutex threads_mutex_;
  std::unique_ptr<LspStreamThreads> threads_;
};

}  // namespace brindlemoor::lsp
