#include "lsp/sessions/writer_queue.hpp"

#include "platform/process/pipe.hpp"

namespace brindlemoor::lsp {

LspWriterQueue::Offer LspWriterQueue::try_push(std::string frame) {
  {
    std::lock_guard lock(mutex_);
    if (receiver_gone_ || sender_gone_) return Offer::closed;
    if (frames_.empty() && !writing_ && input_ >= 0) {
      if (write_now(frame)) return Offer::placed;
    } else if (frames_.size() >= capacity_) {
      return Offer::full;
    }
    frames_.push_back(std::move(frame));
  }
  ready_.notify_one();
  return Offer::placed;
}

bool LspWriterQueue::write_now(std::string& frame) {
  const auto written = platform::write_to_pipe_now(input_, frame);
  // A failed write is left to the writer, whose own write fails the same way
  // and reports it.
  if (!written) return false;
  if (*written == frame.size()) return true;
  frame.erase(0, *written);
  return false;
}

std::optional<std::string> LspWriterQueue::try_pop() {
  std::lock_guard lock(mutex_);
  if (frames_.empty()) return std::nullopt;
  std::optional<std::string> frame(std::move(frames_.front()));
  frames_.pop_front();
  return frame;
}

void LspWriterQueue::close_sending() {
  {
    std::lock_guard lock(mutex_);
    sender_gone_ = true;
  }
  ready_.notify_all();
}

void LspWriterQueue::close_receiving() {
  std::lock_guard lock(mutex_);
  receiver_gone_ = true;
  input_ = -1;
  frames_.clear();
}

void LspWriterQueue::hand_over_input(int standard_input) {
  std::lock_guard lock(mutex_);
  if (!receiver_gone_) input_ = standard_input;
}

LspWriterQueue::Waited LspWriterQueue::take_for_writing(std::chrono::steady_clock::time_point deadline) {
  std::unique_lock lock(mutex_);
  ready_.wait_until(lock, deadline, [this] { return !frames_.empty() || sender_gone_; });
  Waited waited;
  if (!frames_.empty()) {
    waited.frame = std::move(frames_.front());
    frames_.pop_front();
    writing_ = true;
  }
  waited.closed = !waited.frame && sender_gone_;
  return waited;
}

void LspWriterQueue::writing_done() {
  std::lock_guard lock(mutex_);
  writing_ = false;
}

}  // namespace brindlemoor::lsp
