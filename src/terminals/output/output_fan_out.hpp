#pragma once
// A terminal's output, read once by its reader and handed to everyone who
// follows it. The session keeps the output and its screen itself; each
// other reader subscribes and holds the terminal's reader back in its own
// way: a follower that takes every byte makes the hand-over wait while it is
// behind, a window that reads the kept output makes the next read smaller
// or wait. The program then blocks on its writes as it would on a pipe, so
// no subscriber loses output, and one that stops reading is let go at the
// teardown instead of holding the reader for good.
//
// The subscribers are fixed before the reader starts; from then on the
// fan-out is only read, by the reader and by those who look a subscriber up.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string_view>
#include <vector>

namespace brindlemoor::terminals {

class OutputSubscriber {
 public:
  OutputSubscriber() = default;
  OutputSubscriber(const OutputSubscriber&) = delete;
  OutputSubscriber& operator=(const OutputSubscriber&) = delete;
  virtual ~OutputSubscriber() = default;

  // Whether it is handed the decoded text (rather than reading what the
  // session keeps).
  virtual bool takes_text() const { return false; }
  // Before a read, with the output ending at the absolute `end` and `carry`
  // bytes of a character still to be appended: how many bytes the read may
  // take, at most `most`. May wait for room.
  virtual std::size_t next_read(std::uint64_t end, std::size_t carry, std::size_t most);
  // After a read was kept: its decoded text, in order. May wait for room,
  // once `before_waiting` has run.
  virtual void deliver(std::string_view text, const std::function<void()>& before_waiting);
  // The reader is about to wait for the program's output, or for a
  // follower: nothing is read until then.
  virtual void reader_pauses() {}
  // The output has ended: nothing more is handed over.
  virtual void output_ended() {}
  // The terminal is being torn down: nothing may wait on this subscriber
  // any more, unless it still takes its output itself.
  virtual void let_go() {}
};

class OutputFanOut {
 public:
  // Before the reader starts.
  void subscribe(std::shared_ptr<OutputSubscriber> subscriber);

  // Whether any subscriber is handed the decoded text.
  bool takes_text() const { return takes_text_; }
  // The smallest read any subscriber allows, each asked in turn.
  std::size_t next_read(std::uint64_t end, std::size_t carry, std::size_t most) const;
  // `before_waiting` runs before a subscriber makes the reader wait.
  void hand_over(std::string_view text, const std::function<void()>& before_waiting) const;
  void reader_pauses() const;
  void end() const;
  void let_go() const;

  // The subscriber of that type, or none.
  template <typename Subscriber>
  std::shared_ptr<Subscriber> find() const {
    for (const auto& subscriber : subscribers_) {
      if (auto typed = std::dynamic_pointer_cast<Subscriber>(subscriber)) return typed;
    }
    return nullptr;
  }

 private:
  std::vector<std::shared_ptr<OutputSubscriber>> subscribers_;
  bool takes_text_ = false;
};

}  // namespace brindlemoor::terminals
