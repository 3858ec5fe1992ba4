#include "support/threads/runtime.hpp"

#include "support/threads/thread_name.hpp"

#include <deque>
#include <exception>
#include <list>
#include <string>
#include <vector>

namespace brindlemoor::support {
namespace detail {

// Pool threads hold the state through a shared_ptr, so a thread that outlives
// its pool object (detached, see the header) still has a valid mutex to leave
// through.

struct WorkerPoolState {
  std::mutex mutex;
  std::condition_variable work_ready;
  std::condition_variable exited;
  std::deque<std::function<void()>> queue;
  std::vector<std::thread> threads;  // not yet joined
  std::size_t live = 0;              // threads that have not left their loop
  // Live threads not running a task: waiting, or just started. Each takes a
  // queued task before it may wait again.
  std::size_t idle = 0;
  std::size_t started = 0;
  std::size_t max_threads = 1;
  bool stopping = false;
  std::string name;
};

// A blocking-pool thread waiting for work.
struct BlockingWaiter {
  std::condition_variable wake;
  bool woken = false;
};

struct BlockingPoolState {
  std::mutex mutex;
  std::condition_variable exited;
  // Threads waiting for work, the one that went idle last at the back. A job
  // wakes that one: its caches still hold what the last job touched, and the
  // threads left at the front are the ones that time out when work is light.
  // Shared, so that a waker can signal one after letting go of `mutex`.
  std::vector<std::shared_ptr<BlockingWaiter>> waiting;
  std::deque<BlockingJob> queue;
  // Handles of live threads. A thread that exits on keep_alive moves its own
  // handle to `finished`, where the next submit() or stop() joins it; once
  // stopping, the handles belong to stop() and threads leave them alone.
  std::list<std::thread> threads;
  std::list<std::thread> finished;
  std::size_t live = 0;
  // Live threads not running a job: waiting, just started, or between jobs.
  // Each takes a queued job before it may wait again, and none exits while
  // the queue is not empty.
  std::size_t idle = 0;
  std::size_t next_index = 0;
  bool stopping = false;
  std::size_t max_threads = 1;
  std::chrono::milliseconds keep_alive{};
  std::string name;
};

}  // namespace detail

namespace {

using detail::BlockingPoolState;
using detail::BlockingWaiter;
using detail::WorkerPoolState;

// Set on every thread started by a pool here; see the header for why stop()
// must not wait on such a thread.
thread_local bool on_pool_thread = false;

// The kernel keeps 15 bytes of a thread name; the index is kept whole and the
// base cut to make room for it.
void name_this_thread(const std::string& base, std::size_t index) {
  // The index is kept whole: the base gives way to it.
  constexpr std::size_t max_name_bytes = 15;
  const std::string suffix = "-" + std::to_string(index);
  name_current_thread(base.substr(0, max_name_bytes - std::min(suffix.size(), max_name_bytes)) + suffix);
}

void enter_pool_thread(const std::string& base, std::size_t index) {
  on_pool_thread = true;
  name_this_thread(base, index);
}

template <class Threads>
void join_all(Threads& threads) {
  for (auto& thread : threads) {
    if (thread.joinable()) {
      thread.join();
    }
  }
}

template <class Threads>
void detach_all(Threads& threads) {
  for (auto& thread : threads) {
    if (thread.joinable()) {
      thread.detach();
    }
  }
}

void call_lost(BlockingJob& job) noexcept {
  try {
    if (job.lost) {
      job.lost();
    }
  } catch (...) {
    // Nobody is left to tell.
  }
}

// Takes the job by value so that its captures are released before the caller
// takes the pool lock again.
void execute(BlockingJob job) noexcept {
  bool completed = false;
  try {
    if (job.run) {
      job.run();
      completed = true;
    }
  } catch (...) {
    // Reported through `lost` below.
  }
  if (!completed) {
    call_lost(job);
  }
}

void worker_thread(std::shared_ptr<WorkerPoolState> state, std::size_t index) {
  enter_pool_thread(state->name, index);
  WorkerPoolState& s = *state;
  std::unique_lock lock(s.mutex);
  for (;;) {
    s.work_ready.wait(lock, [&] { return !s.queue.empty() || s.stopping; });
    if (s.queue.empty()) {
      break;
    }
    std::function<void()> task = std::move(s.queue.front());
    s.queue.pop_front();
    --s.idle;
    lock.unlock();
    try {
      task();
    } catch (...) {
      // Dropped: one bad task must not end the process.
    }
    task = nullptr;
    lock.lock();
    ++s.idle;
  }
  --s.idle;
  if (--s.live == 0) {
    s.exited.notify_all();
  }
}

void blocking_thread(std::shared_ptr<BlockingPoolState> state, std::list<std::thread>::iterator self,
                     std::size_t index) {
  enter_pool_thread(state->name, index);
  BlockingPoolState& s = *state;
  const auto waiter = std::make_shared<BlockingWaiter>();
  std::unique_lock lock(s.mutex);
  for (;;) {
    if (!s.queue.empty()) {
      BlockingJob job = std::move(s.queue.front());
      s.queue.pop_front();
      --s.idle;
      lock.unlock();
      execute(std::move(job));
      lock.lock();
      ++s.idle;
      continue;
    }
    if (s.stopping) {
      break;
    }
    waiter->woken = false;
    s.waiting.push_back(waiter);
    const bool woken = waiter->wake.wait_for(lock, s.keep_alive, [&] { return waiter->woken || s.stopping; });
    // A waker takes its waiter off the list; otherwise it is still there.
    if (!waiter->woken) std::erase(s.waiting, waiter);
    if (!woken && s.queue.empty()) {
      // Timed out with nothing queued. The decision and the idle count
      // change below happen under the lock, so a submit() after this
      // point no longer counts this thread and starts another if needed.
      s.finished.splice(s.finished.end(), s.threads, self);
      break;
    }
  }
  --s.idle;
  if (--s.live == 0) {
    s.exited.notify_all();
  }
}

}  // namespace

WorkerPool::WorkerPool(std::size_t threads, std::string_view thread_name)
    : state_(std::make_shared<WorkerPoolState>()) {
  state_->name = thread_name;
  state_->max_threads = std::max<std::size_t>(threads, 1);
}

WorkerPool::~WorkerPool() {
  stop();
  if (on_pool_thread) {
    std::lock_guard lock(state_->mutex);
    detach_all(state_->threads);
  }
}

void WorkerPool::post(std::function<void()> task) {
  WorkerPoolState& s = *state_;
  std::lock_guard lock(s.mutex);
  if (s.stopping) {
    return;  // `task` is destroyed on return, after the lock is released
  }
  s.queue.push_back(std::move(task));
  if (s.queue.size() > s.idle && s.started < s.max_threads) {
    try {
      s.threads.emplace_back(worker_thread, state_, s.started);
      ++s.started;
      ++s.live;
      ++s.idle;
    } catch (...) {
      // Work on with the threads the system gave; without any, nothing
      // posted would ever run.
      if (s.live == 0) {
        std::terminate();
      }
    }
  }
  s.work_ready.notify_one();
}

void WorkerPool::stop() {
  WorkerPoolState& s = *state_;
  std::vector<std::thread> handles;
  {
    std::lock_guard lock(s.mutex);
    s.stopping = true;
    if (!on_pool_thread) {
      handles.swap(s.threads);
    }
    s.work_ready.notify_all();
  }
  if (on_pool_thread) {
    return;
  }
  join_all(handles);
  // A concurrent stop() may have taken the handles; wait for its threads too.
  std::unique_lock lock(s.mutex);
  s.exited.wait(lock, [&] { return s.live == 0; });
}

BlockingPool::BlockingPool(std::size_t max_threads, std::chrono::milliseconds keep_alive, std::string_view thread_name)
    : state_(std::make_shared<BlockingPoolState>()) {
  state_->max_threads = std::max<std::size_t>(max_threads, 1);
  state_->keep_alive = keep_alive;
  state_->name = thread_name;
}

BlockingPool::~BlockingPool() {
  stop();
  if (on_pool_thread) {
    std::lock_guard lock(state_->mutex);
    detach_all(state_->threads);
    detach_all(state_->finished);
  }
}

void BlockingPool::submit(BlockingJob job) {
  BlockingPoolState& s = *state_;
  std::list<std::thread> exited;
  std::optional<BlockingJob> unrunnable;
  std::shared_ptr<BlockingWaiter> to_wake;
  {
    std::lock_guard lock(s.mutex);
    if (s.stopping) {
      unrunnable = std::move(job);
    } else {
      exited.splice(exited.end(), s.finished);
      s.queue.push_back(std::move(job));
      // Every idle thread will take one queued job; start a thread for
      // each queued job beyond that, so jobs that wait for one another
      // never wait behind each other.
      if (s.queue.size() > s.idle && s.live < s.max_threads) {
        auto slot = s.threads.emplace(s.threads.end());
        try {
          *slot = std::thread(blocking_thread, state_, slot, s.next_index);
          ++s.next_index;
          ++s.live;
          ++s.idle;
        } catch (...) {
          s.threads.erase(slot);
          // With no thread at all the job would wait until stop();
          // it ends now instead. Otherwise a busy thread takes it.
          if (s.live == 0) {
            unrunnable = std::move(s.queue.back());
            s.queue.pop_back();
          }
        }
      }
      if (!s.waiting.empty()) {
        to_wake = std::move(s.waiting.back());
        s.waiting.pop_back();
        to_wake->woken = true;
      }
    }
  }
  // Signalled after the lock is let go: the woken thread would otherwise wake
  // only to wait for it.
  if (to_wake) to_wake->wake.notify_one();
  join_all(exited);
  if (unrunnable) {
    call_lost(*unrunnable);
  }
}

void BlockingPool::stop() {
  BlockingPoolState& s = *state_;
  std::deque<BlockingJob> unstarted;
  std::list<std::thread> handles;
  {
    std::lock_guard lock(s.mutex);
    s.stopping = true;
    unstarted.swap(s.queue);
    if (!on_pool_thread) {
      handles.splice(handles.end(), s.threads);
      handles.splice(handles.end(), s.finished);
    }
    for (const auto& waiter : s.waiting) waiter->wake.notify_one();
  }
  for (BlockingJob& job : unstarted) {
    call_lost(job);
  }
  if (on_pool_thread) {
    return;
  }
  join_all(handles);
  std::unique_lock lock(s.mutex);
  s.exited.wait(lock, [&] { return s.live == 0; });
}

std::size_t WorkerPool::thread_count() const {
  std::lock_guard lock(state_->mutex);
  return state_->live;
}

std::size_t BlockingPool::thread_count() const {
  std::lock_guard lock(state_->mutex);
  return state_->live;
}

Runtime::Runtime(std::size_t workers) : workers_(workers) {}

Runtime::~Runtime() { stop(); }

void Runtime::stop() {
  workers_.stop();
  blocking_.stop();
}

}  // namespace brindlemoor::support
