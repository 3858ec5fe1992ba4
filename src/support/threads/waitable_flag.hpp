#pragma once
// A flag that a background thread can sleep on: readers load it like an
// atomic, and a thread waiting for its next round of work wakes as soon as
// the flag is stored, with no periodic wake-up to look at it in between.
//
// As the one event of a loop fed by several producers: the loop clears it,
// looks at every source, and sleeps only if nothing was found; a producer
// sets it after handing its thing over, so nothing handed over between the
// look and the sleep is missed.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <stop_token>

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
      // Under the lock, so that the token and the value never disagree; a
      // callback on the token therefore must not store this flag itself.
      if (value) {
        raise_.request_stop();
      } else if (raise_.stop_requested()) {
        raise_ = std::stop_source();
      }
    }
    changed_.notify_all();
  }

  // Sleeps until the flag is set or `timeout` has passed; true when set.
  template <class Rep, class Period>
  bool wait_for(std::chrono::duration<Rep, Period> timeout) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, timeout, [this] { return value_.load(); });
  }

  // Stopped once the flag is set, for a wait that also ends on something
  // else: a std::condition_variable_any waits on it, a std::stop_callback
  // wakes any other wait. A store of false hands later callers a fresh one.
  std::stop_token raised() const {
    std::lock_guard lock(mutex_);
    return raise_.get_token();
  }

  // Sleeps until the flag is set or `deadline` has come; true when set.
  template <class Clock, class Duration>
  bool wait_until(std::chrono::time_point<Clock, Duration> deadline) {
    std::unique_lock lock(mutex_);
    return changed_.wait_until(lock, deadline, [this] { return value_.load(); });
  }

  // Sleeps until the flag is set, however long that takes.
  void wait() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return value_.load(); });
  }

 private:
  std::atomic<bool> value_{false};
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::stop_source raise_;
};

}  // namespace brindlemoor::support
