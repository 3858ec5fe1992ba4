#include "terminals/output/viewer_pace.hpp"

#include <algorithm>

namespace brindlemoor::terminals {

void ViewerPace::viewed(std::uint64_t offset) {
  bool wake = false;
  {
    std::lock_guard lock(mutex_);
    viewed_to_ = viewed_to_ ? std::max(*viewed_to_, offset) : offset;
    viewed_at_ = std::chrono::steady_clock::now();
    wake = reader_waiting_;
  }
  if (wake) viewed_changed_.notify_all();
}

std::size_t ViewerPace::room(std::uint64_t behind, std::size_t carry) const {
  if (behind >= window_) return 0;
  const std::size_t whole = static_cast<std::size_t>(window_ - behind) / 3;
  return whole > carry ? whole - carry : 0;
}

bool ViewerPace::worth_gathering(std::uint64_t from, std::uint64_t end) const {
  std::lock_guard lock(mutex_);
  return streaming_ && !reader_waiting_ && !closed_ && end > from && end - from < gathered_answer;
}

void ViewerPace::gather(std::uint64_t from, std::chrono::steady_clock::time_point deadline) {
  std::unique_lock lock(mutex_);
  gather_to_ = from + gathered_answer;
  read_made_.wait_until(lock, std::min(deadline, std::chrono::steady_clock::now() + gather_patience),
                        [&] { return closed_ || reader_waiting_ || !streaming_ || read_to_ >= *gather_to_; });
  gather_to_.reset();
}

std::size_t ViewerPace::next_read(std::uint64_t end, std::size_t carry, std::size_t most) {
  std::unique_lock lock(mutex_);
  streaming_ = end >= read_to_ + streaming_read;
  read_to_ = end;
  // A gathering window is woken only once its answer is worth making.
  if (gather_to_ && (!streaming_ || end >= *gather_to_)) read_made_.notify_all();
  while (true) {
    if (closed_ || !viewed_to_ || *viewed_to_ > end) break;
    const std::size_t allowed = room(end - *viewed_to_, carry);
    // Once waiting, the reader goes on only when the window has caught up
    // by half the kept output, not for every small read it makes.
    const bool enough = reader_waiting_ ? end - *viewed_to_ <= window_ / 2 : allowed >= least_read;
    if (enough) {
      reader_waiting_ = false;
      return std::min(allowed, most);
    }
    const auto gone_at = viewed_at_ + patience_;
    if (std::chrono::steady_clock::now() >= gone_at) break;
    reader_waiting_ = true;
    if (gather_to_) read_made_.notify_all();
    viewed_changed_.wait_until(lock, gone_at);
  }
  reader_waiting_ = false;
  return most;
}

void ViewerPace::close() {
  {
    std::lock_guard lock(mutex_);
    closed_ = true;
  }
  viewed_changed_.notify_all();
  read_made_.notify_all();
}

}  // namespace brindlemoor::terminals
