#pragma once
// The window thread: one queue of tasks run one at a time on the thread that
// calls run(), which is the application's event loop.

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>

namespace brindlemoor::platform {

enum class RunEvent {
  ready,           // first, before any queued task
  exit_requested,  // then, once request_exit's turn in the queue has come
  exit,            // last, right before run() returns
};

class WindowLoop {
 public:
  // Queues a task; tasks posted before run() wait for it. After the loop has
  // ended the task is destroyed without running. A task that throws is
  // dropped so that the window thread survives it.
  void post(std::function<void()> task);

  // Queues the exit: tasks posted before it still run. False when the loop
  // has already ended.
  bool request_exit(int code);

  // Delivers `ready`, runs tasks until the exit's turn, delivers
  // `exit_requested` and `exit`, and returns the exit code. Ends early, with
  // no further events and code 0, when stop() is called. Runs at most once.
  int run(const std::function<void(RunEvent)>& on_event);

  // Ends the loop without running what is still queued. Idempotent.
  void stop();

  // Destroys the tasks queued so far without running them (an exit among
  // them stays); the loop goes on.
  void drop_queued();

  bool on_loop_thread() const;

 private:
  struct Item {
    std::function<void()> task;
    std::optional<int> exit_code;
  };

  mutable std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<Item> queue_;
  std::thread::id loop_thread_;
  bool started_ = false;
  bool ended_ = false;
};

}  // namespace brindlemoor::platform
