#pragma once
// One thread, asked to stop and joined when its holder lets go of it (or
// assigns another): the holder's members that the thread touches must
// therefore be declared before it.

#include <functional>
#include <stop_token>
#include <string_view>
#include <thread>
#include <utility>

namespace brindlemoor::support {

namespace detail {
// What every owned thread runs: it names itself, runs `body`, takes any
// exception the body lets out, and releases what the body holds before it
// returns, so that an owner held by the body goes while the thread still
// counts as running.
void run_owned_body(std::string_view name, std::move_only_function<void(std::stop_token)>& body, std::stop_token stop);
}  // namespace detail

class OwnedThread {
 public:
  OwnedThread() = default;
  // Runs `body` on a new thread named `name` (cut to the 15 bytes the kernel
  // keeps), with a token that request_stop() stops. A body that throws ends
  // its thread, not the process. Throws std::system_error, as std::thread
  // does, when no thread can start.
  OwnedThread(std::string_view name, std::move_only_function<void(std::stop_token)> body);
  OwnedThread(OwnedThread&&) noexcept = default;
  OwnedThread& operator=(OwnedThread&& other) noexcept {
    if (this != &other) {
      request_stop();
      join();
      thread_ = std::move(other.thread_);
      stop_ = std::move(other.stop_);
    }
    return *this;
  }
  ~OwnedThread() {
    request_stop();
    join();
  }

  bool present() const { return thread_.joinable(); }
  void request_stop() { stop_.request_stop(); }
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
  std::stop_source stop_{std::nostopstate};
};

}  // namespace brindlemoor::support
