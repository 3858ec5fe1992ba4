#pragma once
// A thread's pause until a time comes, cut short by a request to stop it:
// the stop token wakes the wait itself, so a stopping service never waits
// out the pause.

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <stop_token>

namespace brindlemoor::support {

// False when the stop came first.
template <class Clock, class Duration>
bool wait_until_or_stopped(const std::stop_token& stop, std::chrono::time_point<Clock, Duration> deadline) {
  std::mutex mutex;
  std::condition_variable_any never_notified;
  std::unique_lock lock(mutex);
  never_notified.wait_until(lock, stop, deadline, [] { return false; });
  return !stop.stop_requested();
}

}  // namespace brindlemoor::support
