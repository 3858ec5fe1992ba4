#pragma once
// The frames on their way to a server's standard input, in the order they
// were sent. The session's writer thread drains them and alone waits for
// room in the pipe. Once it has handed over the pipe, a sender that finds
// nothing queued and nothing in the writer's hands writes its frame itself,
// sparing the writer's wake-up on every request; what the pipe does not take
// at once, or a write that fails, goes to the writer, which reports the
// failure as it does for its own frames.

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <optional>
#include <string>

namespace brindlemoor::lsp {

class LspWriterQueue {
 public:
  enum class Offer { placed, full, closed };

  struct Waited {
    std::optional<std::string> frame;
    bool closed = false;  // the senders are done and nothing is left
  };

  explicit LspWriterQueue(std::size_t capacity) : capacity_(capacity) {}
  LspWriterQueue(const LspWriterQueue&) = delete;
  LspWriterQueue& operator=(const LspWriterQueue&) = delete;

  // Writes the frame at once or queues it, without waiting either way.
  Offer try_push(std::string frame);

  // The oldest queued frame, taken without writing it.
  std::optional<std::string> try_pop();

  // The senders are done: the writer drains what is queued, then ends.
  void close_sending();

  // The writer is gone: what is queued is dropped and later frames refused.
  // From then on nobody writes to the pipe it was given.
  void close_receiving();

  // For the writer thread. `standard_input` must not block: senders write to
  // it under the queue's lock until close_receiving.
  void hand_over_input(int standard_input);

  // The next frame until `deadline`; until writing_done, senders queue behind it.
  Waited take_for_writing(std::chrono::steady_clock::time_point deadline);
  void writing_done();

 private:
  // Under the lock; whether the whole frame went out.
  bool write_now(std::string& frame);

  const std::size_t capacity_;
  std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<std::string> frames_;
  int input_ = -1;
  bool writing_ = false;
  bool sender_gone_ = false;
  bool receiver_gone_ = false;
};

}  // namespace brindlemoor::lsp
