#pragma once
// A terminal's output as one follower reads it: every decoded byte, in
// order, from the first. The terminal's reader hands each read over and,
// while the follower has more than the capacity still to take, waits before
// it reads the terminal again; the program then blocks on its write as it
// would on a pipe. Nothing is dropped while the follower takes, and memory
// stays bounded by the capacity and one read. It subscribes to the
// terminal's output fan-out.

#include "terminals/output/output_fan_out.hpp"

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>

namespace brindlemoor::terminals {

class OutputFeed final : public OutputSubscriber {
 public:
  static constexpr std::size_t default_capacity = std::size_t{1} << 20;

  explicit OutputFeed(std::size_t capacity = default_capacity) : capacity_(capacity) {}

  // The reader's side. Waits while the follower is behind, once
  // `before_waiting` has run; what is handed over once the follower has
  // gone is let go.
  void push(std::string_view text, const std::function<void()>& before_waiting = {});
  // The terminal's output has ended: nothing more is pushed.
  void close_sending();

  bool takes_text() const override { return true; }
  void deliver(std::string_view text, const std::function<void()>& before_waiting) override {
    push(text, before_waiting);
  }
  void output_ended() override { close_sending(); }
  // Output nobody follows must not hold the reader up; a follower takes the
  // rest itself (or lets go of it) and so lets the reader end.
  void let_go() override;

  // The follower's side. Marks the feed as followed; false when it already was.
  bool claim();
  bool claimed() const;
  // Nobody takes from here on: a waiting push returns and later ones let go
  // of their text.
  void close_receiving();

  struct Taken {
    std::string text;
    // The output has ended and all of it has been taken.
    bool ended = false;
  };
  // At most about `max_bytes` (never cutting a character), waiting until
  // `deadline` for something to arrive.
  Taken take(std::size_t max_bytes, std::chrono::steady_clock::time_point deadline);

 private:
  const std::size_t capacity_;
  mutable std::mutex mutex_;
  std::condition_variable arrived_;
  std::condition_variable room_;
  std::string text_;
  bool sending_closed_ = false;
  bool receiving_closed_ = false;
  bool claimed_ = false;
};

}  // namespace brindlemoor::terminals
