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

std::size_t ViewerPace::next_read(std::uint64_t end, std::size_t carry, std::size_t most) {
  std::unique_lock lock(mutex_);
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
}

}  // namespace brindlemoor::terminals
