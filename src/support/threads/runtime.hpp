#pragma once

// Threads of the back end: a fixed worker pool for command tasks and a
// growable blocking pool for the database, file and child-process work those
// tasks hand off. The window thread owns a Runtime and never runs on either.
//
// stop() and the destructors, when called on a thread of any pool defined
// here (from inside a task or a job), never wait for pool threads: waiting
// there could mean waiting for the calling thread itself, or two pools
// waiting for each other. They stop accepting work and return; the waiting
// is left to the next stop() or destructor on an outside thread. A pool
// destroyed from one of these threads detaches its threads, which then end
// on their own once their current work is done.

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>
#include <thread>
#include <type_traits>
#include <utility>

namespace brindlemoor::support {

namespace detail {
struct WorkerPoolState;
struct BlockingPoolState;
}  // namespace detail

// Up to a fixed number of threads taking tasks from one FIFO queue. A thread
// is started when a task finds none idle, so a pool that is never given work
// costs no thread. Threads are named "<thread_name>-<n>", cut to the 15 bytes
// the kernel keeps.
class WorkerPool {
 public:
  // Up to `threads` threads, and at least one, whatever `threads` says.
  explicit WorkerPool(std::size_t threads, std::string_view thread_name = "bm-worker");
  ~WorkerPool();

  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;

  // A task that throws is dropped silently so one bad task cannot end the
  // process. After stop() the task is destroyed without being run.
  void post(std::function<void()> task);

  // Stops accepting tasks, lets the threads finish everything already
  // queued, and joins them. Idempotent. From a pool thread it only stops
  // accepting (see the top of this file).
  void stop();

  // Threads currently alive.
  std::size_t thread_count() const;

 private:
  std::shared_ptr<detail::WorkerPoolState> state_;
};

// One piece of blocking work. Exactly one of these happens for every job
// handed to the pool: `run` returns normally, or `lost` is called once
// (because `run` threw, was empty, or never started because the pool stopped).
// `lost` must not throw; if it does, the exception is dropped.
struct BlockingJob {
  // The braces let a caller name only the member it needs.
  std::function<void()> run{};
  std::function<void()> lost{};
};

// Starts threads on demand up to max_threads; a thread left idle for
// keep_alive exits. Threads are named "<thread_name>-<n>", cut to 15 bytes.
class BlockingPool {
 public:
  explicit BlockingPool(std::size_t max_threads = 64, std::chrono::milliseconds keep_alive = std::chrono::seconds(10),
                        std::string_view thread_name = "bm-blocking");
  ~BlockingPool();

  BlockingPool(const BlockingPool&) = delete;
  BlockingPool& operator=(const BlockingPool&) = delete;

  // Hands the job to an idle thread, else to a new thread while below
  // max_threads, else queues it. After stop(), `lost` runs at once on the
  // calling thread.
  void submit(BlockingJob job);

  // Stops accepting jobs and calls `lost` (on the calling thread) for every
  // job not yet started, then waits for the running jobs and joins the
  // threads. Idempotent. From a pool thread it does not wait (see the top
  // of this file).
  void stop();

  // Threads currently alive.
  std::size_t thread_count() const;

 private:
  std::shared_ptr<detail::BlockingPoolState> state_;
};

// What the application owns: one pool of each kind.
class Runtime {
 public:
  explicit Runtime(std::size_t workers = std::max(2U, std::thread::hardware_concurrency()));
  ~Runtime();

  Runtime(const Runtime&) = delete;
  Runtime& operator=(const Runtime&) = delete;

  WorkerPool& workers() { return workers_; }
  BlockingPool& blocking() { return blocking_; }

  // Workers first: tasks still queued may hand work to the blocking pool,
  // which therefore stops last.
  void stop();

 private:
  BlockingPool blocking_;
  WorkerPool workers_;
};

// Runs `fn` on the blocking pool and waits for it. Empty when the job ended
// without a result (it threw, or the pool stopped first). Call it from a
// thread that is not one of `pool`'s: a pool full of callers waiting for their
// own jobs never gets to run them. `fn` must be copyable, as std::function is.
template <class F>
auto run_blocking(BlockingPool& pool, F&& fn) -> std::optional<std::invoke_result_t<F>> {
  using Result = std::invoke_result_t<F>;
  static_assert(!std::is_void_v<Result>, "run_blocking needs a function that returns a value");

  struct Outcome {
    std::mutex mutex;
    std::condition_variable settled;
    std::optional<Result> value;
    bool done = false;
  };
  auto outcome = std::make_shared<Outcome>();
  auto settle = [outcome](std::optional<Result> value) {
    std::lock_guard lock(outcome->mutex);
    outcome->value = std::move(value);
    outcome->done = true;
    outcome->settled.notify_one();
  };

  pool.submit(BlockingJob{
      // std::forward<F> on the stored copy calls it with the value category
      // the caller gave, so the result type is the one announced above.
      .run = [settle, fn = std::forward<F>(fn)]() mutable { settle(std::invoke(std::forward<F>(fn))); },
      .lost = [settle] { settle(std::nullopt); },
  });

  std::unique_lock lock(outcome->mutex);
  outcome->settled.wait(lock, [&] { return outcome->done; });
  return std::move(outcome->value);
}

}  // namespace brindlemoor::support
