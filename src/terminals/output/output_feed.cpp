#include "terminals/output/output_feed.hpp"

#include "support/text/utf8.hpp"

#include <utility>

namespace brindlemoor::terminals {

void OutputFeed::push(std::string_view text, const std::function<void()>& before_waiting) {
  if (text.empty()) return;
  {
    std::unique_lock lock(mutex_);
    const auto room = [this] { return receiving_closed_ || text_.size() < capacity_; };
    if (!room() && before_waiting) {
      // Let go of the feed first: what the reader does before it waits is not the feed's.
      lock.unlock();
      before_waiting();
      lock.lock();
    }
    room_.wait(lock, room);
    if (receiving_closed_) return;
    text_.append(text);
  }
  arrived_.notify_all();
}

void OutputFeed::close_sending() {
  {
    std::lock_guard lock(mutex_);
    sending_closed_ = true;
  }
  arrived_.notify_all();
}

void OutputFeed::let_go() {
  if (!claimed()) close_receiving();
}

bool OutputFeed::claim() {
  std::lock_guard lock(mutex_);
  return !std::exchange(claimed_, true);
}

bool OutputFeed::claimed() const {
  std::lock_guard lock(mutex_);
  return claimed_;
}

void OutputFeed::close_receiving() {
  {
    std::lock_guard lock(mutex_);
    receiving_closed_ = true;
    text_.clear();
    text_.shrink_to_fit();
  }
  room_.notify_all();
}

OutputFeed::Taken OutputFeed::take(std::size_t max_bytes, std::chrono::steady_clock::time_point deadline) {
  Taken taken;
  {
    std::unique_lock lock(mutex_);
    arrived_.wait_until(lock, deadline, [this] { return !text_.empty() || sending_closed_; });
    if (text_.size() <= max_bytes) {
      taken.text = std::exchange(text_, {});
    } else {
      const std::size_t cut = support::cut_at_byte_limit(text_, max_bytes).size();
      taken.text.assign(text_, 0, cut);
      text_.erase(0, cut);
    }
    taken.ended = sending_closed_ && text_.empty();
  }
  if (!taken.text.empty()) room_.notify_all();
  return taken;
}

}  // namespace brindlemoor::terminals
