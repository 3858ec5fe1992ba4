#pragma once
// Keeps a terminal's reader in step with the window that shows its output.
// The window reads the kept output by offset and sees a reset once output
// it has not taken was cut from the front. While a window reads, the reader
// takes from the terminal only what the kept output can hold beside what
// the window has not taken yet, and waits once that is too little; the
// program then blocks on its writes as it would on a pipe. A window that
// stops asking is waited for no longer than the patience, and the reader
// runs freely until a window asks again. It subscribes to the terminal's
// output fan-out.

#include "terminals/output/output_fan_out.hpp"

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <vector>

namespace brindlemoor::terminals {

class ViewerPace final : public OutputSubscriber {
 public:
  static constexpr std::chrono::milliseconds default_patience{2000};
  // The reader waits rather than read less than this at a time. A terminal
  // hands over a few kilobytes a read, so the reader goes on until the kept
  // output is nearly full: each answer to the window can then carry nearly
  // all of it, and every answer is a round trip the host pays for.
  static constexpr std::size_t least_read = 1024;

  // `window`: the bytes the kept output holds.
  explicit ViewerPace(std::size_t window, std::chrono::milliseconds patience = default_patience)
      : window_(window), patience_(patience) {}

  // The window's side: it was given the output up to the absolute `offset`.
  void viewed(std::uint64_t offset);

  // The reader's side, with the output ending at the absolute `end` and
  // `carry` bytes of a character still to be appended: how many bytes the
  // next read may take, at most `most`. Waits while the window is too far
  // behind to leave room for a read worth making.
  std::size_t next_read(std::uint64_t end, std::size_t carry, std::size_t most) override;

  // The window's side, before it is answered the output from `from` to
  // `end`: whether the answer should wait for more (gather) first. It
  // should while the reader keeps taking large reads (a program printing
  // fast) and the answer holds less than `gathered_answer`: each answer is a
  // round trip, and a few large ones cost the host less than many small
  // ones. Output that comes in small pieces (an echo, a prompt) is answered
  // at once.
  bool worth_gathering(std::uint64_t from, std::uint64_t end) const;
  // Waits until the output reaches `from` + `gathered_answer`, the reader
  // takes a small read, waits for the window or the output ends, or at most
  // `gather_patience` (a burst of output that ends in a large read), never
  // past `deadline`.
  void gather(std::uint64_t from, std::chrono::steady_clock::time_point deadline);
  // The window's side, instead of gathering on a thread of its own: the
  // reader calls `answer` once, as soon as the answer from `from` on is
  // worth making, as `gather` would return, or when it is about to wait
  // (for the window, the program or another follower). False, with `answer`
  // left to the caller, when the reader has already gone on: the window is
  // then answered at once. An answer still put off at the teardown is
  // dropped uncalled.
  bool put_off(std::uint64_t from, std::move_only_function<void()>& answer);
  void reader_pauses() override;

  // The terminal is being torn down: a waiting reader goes on at once, and
  // no later read waits.
  void close();
  void let_go() override { close(); }
  // Nothing more will be read: a window gathering output answers at once.
  void output_ended() override { close(); }

  // Sized so that the reader, kept within the window by the pace, can take
  // that much before it waits for the window: below the kept output less
  // three least reads.
  static constexpr std::size_t gathered_answer = 72'000;
  // The reads of a program printing fast are at least this large.
  static constexpr std::size_t streaming_read = 1024;
  static constexpr std::chrono::milliseconds gather_patience{4};

 private:
  // What a read may take so that its decoded text (an invalid byte becomes
  // a three-byte replacement character) cannot push out what the window has
  // not taken.
  std::size_t room(std::uint64_t behind, std::size_t carry) const;

  const std::size_t window_;
  const std::chrono::milliseconds patience_;
  mutable std::mutex mutex_;
  std::condition_variable viewed_changed_;
  std::condition_variable read_made_;
  std::optional<std::uint64_t> viewed_to_;
  std::chrono::steady_clock::time_point viewed_at_;
  bool reader_waiting_ = false;
  bool closed_ = false;
  // Where the output ended at the reader's last read, and whether that read was large.
  std::uint64_t read_to_ = 0;
  bool streaming_ = false;
  // Where the nearest gathering window wants the output to reach, and how
  // many windows gather.
  std::optional<std::uint64_t> gather_to_;
  std::size_t gatherers_ = 0;
  // The reader is waiting for the program or another follower, not reading.
  bool reader_paused_ = false;
  struct PutOff {
    std::uint64_t answer_at;  // where the output must reach
    std::move_only_function<void()> answer;
  };
  std::vector<PutOff> put_off_;

  // Whether a gathering answer that wants the output to reach `target`
  // should be made now. Under the lock.
  bool gathered(std::uint64_t target) const;
  // Makes the answers put off that `due` picks, with the lock let go.
  template <class Due>
  void answer_due(std::unique_lock<std::mutex>& lock, Due due);
};

}  // namespace brindlemoor::terminals
