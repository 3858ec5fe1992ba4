#pragma once
// One thread, joined when its holder lets go of it (or assigns another).

#include <thread>
#include <utility>

namespace brindlemoor::support {

class OwnedThread {
 public:
  OwnedThread() = default;
  explicit OwnedThread(std::thread thread) : thread_(std::move(thread)) {}
  OwnedThread(OwnedThread&&) noexcept = default;
  OwnedThread& operator=(OwnedThread&& other) noexcept {
    if (this != &other) {
      join();
      thread_ = std::move(other.thread_);
    }
    return *this;
  }
  ~OwnedThread() { join(); }

  bool present() const { return thread_.joinable(); }
  // Waits for the thread to end. The one thread that cannot be waited for is
  // the calling one: that happens only when the thread itself drops the last
  // hold on what owns it as it returns, and then nothing is left for it to do.
  void join() {
    if (!thread_.joinable()) return;
    if (thread_.get_id() == std::this_thread::get_id()) {
      thread_.detach();
    } else {
      thread_.join();
    }
  }

 private:
  std::thread thread_;
};

}  // namespace brindlemoor::support
