#pragma once
// The threads a service starts for pieces of work of its own (one per turn,
// say) and joins before it goes. A thread that ends by itself is joined by
// the next start or by the stop, so ended threads never pile up.
//
// Like the pools of runtime.hpp, stop() and the destructor called on one of
// the set's own threads do not wait: they refuse new threads, ask every
// thread to stop and return, leaving the waiting to a stop() on an outside
// thread. The set's last owner leaving from one of its threads lets that
// thread end by itself, as it is then at its very end.

#include <cstddef>
#include <functional>
#include <memory>
#include <stop_token>
#include <string_view>

namespace brindlemoor::support {

namespace detail {
struct OwnedThreadsState;
}  // namespace detail

class OwnedThreads {
 public:
  OwnedThreads();
  ~OwnedThreads();  // stop()

  OwnedThreads(const OwnedThreads&) = delete;
  OwnedThreads& operator=(const OwnedThreads&) = delete;

  // Runs `body` on a new thread named `name` (cut to the 15 bytes the kernel
  // keeps). What `body` holds is released before the thread counts as ended.
  // False once stop() was called, or when no thread could start. A body that
  // throws ends its thread, not the process.
  bool start(std::string_view name, std::move_only_function<void(std::stop_token)> body);

  // Refuses further threads, asks every running one to stop through its
  // token, and waits until each has ended and is joined. Idempotent.
  void stop();

  // The same for the threads running now, after which the set takes new
  // threads again: for a registry that lives on past one shutdown.
  void stop_running();

  // Threads started and not yet joined.
  std::size_t size() const;

 private:
  void stop_threads(bool close);

  std::shared_ptr<detail::OwnedThreadsState> state_;
};

}  // namespace brindlemoor::support
