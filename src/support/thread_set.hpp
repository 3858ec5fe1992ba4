#pragma once
// Long-lived threads of one owner that each end on their own (a runtime, a
// pump) but must never outlive what they touch: a finished thread is joined
// at the next start, and stop_and_join asks the others to stop through their
// stop token and joins them.

#include <atomic>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <stop_token>
#include <thread>

namespace brindlemoor::support {

class ThreadSet {
 public:
  ThreadSet() = default;
  ThreadSet(const ThreadSet&) = delete;
  ThreadSet& operator=(const ThreadSet&) = delete;
  // Stops and joins what is left.
  ~ThreadSet();

  // Runs `body` on a new thread of the set. Throws std::system_error when no
  // thread can be made.
  void start(std::move_only_function<void(std::stop_token)> body);

  // Requests a stop of every thread started before it and joins them all; a
  // thread started meanwhile is left to the next call. Never from one of the
  // set's own threads.
  void stop_and_join();

 private:
  struct Member {
    std::jthread thread;
    // Set once the body and everything it held are gone.
    std::shared_ptr<std::atomic<bool>> finished;
  };

  std::mutex mutex_;
  std::list<Member> members_;
};

}  // namespace brindlemoor::support
