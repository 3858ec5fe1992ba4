#include "terminals/output/viewer_pace.hpp"

#include <algorithm>
#include <utility>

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

bool ViewerPace::gathered(std::uint64_t target) const {
  return closed_ || reader_waiting_ || !streaming_ || read_to_ >= target;
}

bool ViewerPace::worth_gathering(std::uint64_t from, std::uint64_t end) const {
  std::lock_guard lock(mutex_);
  return streaming_ && !reader_waiting_ && !closed_ && end > from && end - from < gathered_answer;
}

void ViewerPace::gather(std::uint64_t from, std::chrono::steady_clock::time_point deadline) {
  std::unique_lock lock(mutex_);
  const std::uint64_t target = from + gathered_answer;
  // Two windows may gather at once: the reader wakes them from the nearer target on.
  gather_to_ = gatherers_++ == 0 ? target : std::min(*gather_to_, target);
  read_made_.wait_until(lock, std::min(deadline, std::chrono::steady_clock::now() + gather_patience),
                        [&] { return gathered(target); });
  if (--gatherers_ == 0) gather_to_.reset();
}

template <class Due>
void ViewerPace::answer_due(std::unique_lock<std::mutex>& lock, Due due) {
  std::vector<std::move_only_function<void()>> answers;
  std::erase_if(put_off_, [&](PutOff& waiting) {
    if (!due(waiting)) return false;
    answers.push_back(std::move(waiting.answer));
    return true;
  });
  if (answers.empty()) return;
  // An answer marks what the window was given, which takes the lock.
  lock.unlock();
  for (auto& answer : answers) answer();
  lock.lock();
}

bool ViewerPace::put_off(std::uint64_t from, std::move_only_function<void()>& answer) {
  std::lock_guard lock(mutex_);
  const std::uint64_t answer_at = from + gathered_answer;
  if (reader_paused_ || gathered(answer_at)) return false;
  put_off_.push_back({answer_at, std::move(answer)});
  return true;
}

void ViewerPace::reader_pauses() {
  std::unique_lock lock(mutex_);
  reader_paused_ = true;
  answer_due(lock, [](const PutOff&) { return true; });
}

std::size_t ViewerPace::next_read(std::uint64_t end, std::size_t carry, std::size_t most) {
  std::unique_lock lock(mutex_);
  streaming_ = end >= read_to_ + streaming_read;
  read_to_ = end;
  reader_paused_ = false;
  // A gathering window is woken only once its answer is worth making.
  if (gather_to_ && (!streaming_ || end >= *gather_to_)) read_made_.notify_all();
  answer_due(lock, [this](const PutOff& waiting) { return gathered(waiting.answer_at); });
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
    if (!put_off_.empty()) {
      // The window's answer lets the reader go on: looked at again first.
      answer_due(lock, [](const PutOff&) { return true; });
      continue;
    }
    reader_waiting_ = true;
    if (gather_to_) read_made_.notify_all();
    viewed_changed_.wait_until(lock, gone_at);
  }
  reader_waiting_ = false;
  return most;
}

void ViewerPace::close() {
  std::vector<PutOff> dropped;
  {
    std::lock_guard lock(mutex_);
    closed_ = true;
    dropped.swap(put_off_);
  }
  viewed_changed_.notify_all();
  read_made_.notify_all();
  // Dropped with the lock let go: they are answered elsewhere.
  dropped.clear();
}

}  // namespace brindlemoor::terminals
