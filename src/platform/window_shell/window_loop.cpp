#include "platform/window_shell/window_loop.hpp"

namespace brindlemoor::platform {
namespace {

void run_guarded(const std::function<void()>& task) {
  try {
    if (task) task();
  } catch (...) {  // NOLINT(bugprone-empty-catch): one failed task must not end the event loop
  }
}

}  // namespace

void WindowLoop::post(std::function<void()> task) {
  {
    std::lock_guard lock(mutex_);
    if (ended_) return;
    queue_.push_back(Item{.task = std::move(task), .exit_code = std::nullopt});
  }
  wake_.notify_one();
}

bool WindowLoop::request_exit(int code) {
  {
    std::lock_guard lock(mutex_);
    if (ended_) return false;
    queue_.push_back(Item{.task = {}, .exit_code = code});
  }
  wake_.notify_one();
  return true;
}

int WindowLoop::run(const std::function<void(RunEvent)>& on_event) {
  {
    std::lock_guard lock(mutex_);
    if (started_ || ended_) return 0;
    started_ = true;
    loop_thread_ = std::this_thread::get_id();
  }
  const auto deliver = [&](RunEvent event) { run_guarded([&] { on_event(event); }); };

  deliver(RunEvent::ready);
  for (;;) {
    Item item;
    {
      std::unique_lock lock(mutex_);
      wake_.wait(lock, [&] { return ended_ || !queue_.empty(); });
      if (ended_) return 0;
      item = std::move(queue_.front());
      queue_.pop_front();
    }
    if (item.exit_code) {
      deliver(RunEvent::exit_requested);
      deliver(RunEvent::exit);
      stop();
      return *item.exit_code;
    }
    run_guarded(item.task);
  }
}

void WindowLoop::stop() {
  std::deque<Item> dropped;
  {
    std::lock_guard lock(mutex_);
    ended_ = true;
    dropped.swap(queue_);
  }
  wake_.notify_all();
  // `dropped` is destroyed here, outside the lock: a task's captures may
  // release waiters of their own.
}

void WindowLoop::drop_queued() {
  std::deque<Item> dropped;
  {
    std::lock_guard lock(mutex_);
    std::deque<Item> kept;
    for (Item& item : queue_) (item.exit_code ? kept : dropped).push_back(std::move(item));
    queue_.swap(kept);
  }
  // Destroyed outside the lock, as in stop().
}

bool WindowLoop::on_loop_thread() const {
  std::lock_guard lock(mutex_);
  return started_ && loop_thread_ == std::this_thread::get_id();
}

}  // namespace brindlemoor::platform
