#pragma once
// A flag that a background thread can sleep on: readers load it like an
// atomic, and a thread waiting for its next round of work wakes as soon as
// the flag is stored, with no periodic wake-up to look at it in between.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>

namespace brindlemoor::support {

class WaitableFlag {
 public:
  bool load() const noexcept { return value_.load(); }

  // Wakes every waiting thread. The store is made under the lock, so a
  // thread between its look at the flag and its sleep cannot miss it.
  void store(bool value) {
    {
      std::lock_guard lock(mutex_);
      value_.store(value);
    }
    changed_.notify_all();
  }

  // Sleeps until the flag is set or `timeout` has passed; true when set.
  template <class Rep, class Period>
  bool wait_for(std::chrono::duration<Rep, Period> timeout) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, timeout, [this] { return value_.load(); });
  }

 private:
  std::atomic<bool> value_{false};
  std::mutex mutex_;
  std::condition_variable changed_;
};

}  // namespace brindlemoor::support
