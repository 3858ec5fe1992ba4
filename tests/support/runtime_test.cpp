#include "support/threads/runtime.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <future>
#include <memory>
#include <mutex>
#include <numeric>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <pthread.h>

namespace brindlemoor::support {
namespace {

using namespace std::chrono_literals;

// Polls until `done` holds. The deadline only keeps a broken pool from hanging
// the suite; it says nothing about speed.
template <class Predicate>
bool eventually(Predicate done) {
  const auto deadline = std::chrono::steady_clock::now() + 30s;
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) {
      return false;
    }
    std::this_thread::sleep_for(1ms);
  }
  return true;
}

std::string current_thread_name() {
  char name[16] = {};
  pthread_getname_np(pthread_self(), name, sizeof name);
  return name;
}

// Counts, per job, how often `run` completed and how often `lost` was called.
struct Tally {
  explicit Tally(std::size_t jobs) : ran(jobs), lost(jobs) {}

  // A job whose `run` throws when `run_throws`, and whose `lost` throws
  // after counting when `lost_throws`.
  BlockingJob job(std::size_t i, bool run_throws = false, bool lost_throws = false) {
    return BlockingJob{
        .run =
            [this, i, run_throws] {
              if (run_throws) {
                throw std::runtime_error("disk unplugged");
              }
              ++ran[i];
            },
        .lost =
            [this, i, lost_throws] {
              ++lost[i];
              if (lost_throws) {
                throw std::runtime_error("nobody listening");
              }
            },
    };
  }

  std::size_t total_ran() const {
    return std::accumulate(ran.begin(), ran.end(), std::size_t{0}, [](std::size_t sum, const std::atomic<int>& n) {
      return sum + static_cast<std::size_t>(n.load());
    });
  }

  std::vector<std::atomic<int>> ran;
  std::vector<std::atomic<int>> lost;
};

TEST(BlockingPoolTest, EveryJobRunsOrIsLostExactlyOnceWhileSubmittersRaceStop) {
  constexpr std::size_t submitters = 4;
  constexpr std::size_t jobs_each = 1000;
  constexpr std::size_t jobs = submitters * jobs_each;
  BlockingPool pool(4, 1ms);
  Tally tally(jobs);
  std::atomic<std::size_t> submitted{0};
  {
    std::vector<std::jthread> threads;
    for (std::size_t t = 0; t < submitters; ++t) {
      threads.emplace_back([&, t] {
        for (std::size_t k = 0; k < jobs_each; ++k) {
          const std::size_t i = t * jobs_each + k;
          pool.submit(tally.job(i, i % 7 == 0, i % 11 == 0));
          ++submitted;
        }
      });
    }
    // A loaded machine may start the pool's threads late: stop only once one
    // job ran, so that the race is between running and stopping.
    ASSERT_TRUE(eventually([&] { return submitted.load() >= jobs / 2 && tally.total_ran() > 0; }));
    pool.stop();
  }

  for (std::size_t i = 0; i < jobs; ++i) {
    if (i % 7 == 0) {
      ASSERT_EQ(tally.ran[i], 0) << "job " << i;
      ASSERT_EQ(tally.lost[i], 1) << "throwing job " << i;
    } else {
      ASSERT_EQ(tally.ran[i] + tally.lost[i], 1) << "job " << i;
    }
  }
  EXPECT_GT(tally.total_ran(), 0U);
  EXPECT_EQ(pool.thread_count(), 0U);
}

// Each submitter waits for its job, then submits the next one about when the
// idle thread reaches keep_alive: a job handed to a thread that has already
// decided to exit would never run. Every submitter has a pool of its own so
// that no other submitter's job starts a thread that rescues a stranded one.
TEST(BlockingPoolTest, NoJobIsLostWhileIdleThreadsTimeOut) {
  constexpr std::size_t submitters = 4;
  constexpr std::size_t rounds = 500;
  Tally tally(submitters * rounds);
  std::atomic<bool> stranded{false};
  {
    std::vector<std::jthread> threads;
    for (std::size_t t = 0; t < submitters; ++t) {
      threads.emplace_back([&, t] {
        BlockingPool pool(4, 2ms);
        for (std::size_t k = 0; k < rounds && !stranded; ++k) {
          const std::size_t i = t * rounds + k;
          pool.submit(tally.job(i));
          if (!eventually([&] { return tally.ran[i] + tally.lost[i] > 0; })) {
            stranded = true;
          }
          std::this_thread::sleep_for(std::chrono::microseconds(250 * ((k + t) % 13)));
        }
      });
    }
  }
  ASSERT_FALSE(stranded);
  for (std::size_t i = 0; i < tally.ran.size(); ++i) {
    ASSERT_EQ(tally.ran[i], 1) << "job " << i;
    ASSERT_EQ(tally.lost[i], 0) << "job " << i;
  }
}

TEST(BlockingPoolTest, StopLosesQueuedJobsWaitsForTheRunningOneThenLosesOnTheCaller) {
  BlockingPool pool(1);
  Tally tally(4);
  std::promise<void> release;
  std::shared_future<void> gate = release.get_future().share();
  std::atomic<bool> started{false};
  pool.submit(BlockingJob{
      .run =
          [&] {
            started = true;
            gate.wait();
            ++tally.ran[0];
          },
      .lost = [&] { ++tally.lost[0]; },
  });
  ASSERT_TRUE(eventually([&] { return started.load(); }));
  for (std::size_t i = 1; i < 4; ++i) {
    pool.submit(tally.job(i));
  }

  std::jthread stopper([&] { pool.stop(); });
  const bool queued_lost = eventually([&] { return tally.lost[1] + tally.lost[2] + tally.lost[3] == 3; });
  release.set_value();
  stopper.join();
  ASSERT_TRUE(queued_lost);
  EXPECT_EQ(tally.ran[0], 1);
  EXPECT_EQ(tally.lost[0], 0);
  for (std::size_t i = 1; i < 4; ++i) {
    EXPECT_EQ(tally.ran[i], 0) << "job " << i;
  }

  std::optional<std::thread::id> lost_on;
  bool ran = false;
  pool.submit(BlockingJob{.run = [&] { ran = true; }, .lost = [&] { lost_on = std::this_thread::get_id(); }});
  EXPECT_EQ(lost_on, std::this_thread::get_id());
  EXPECT_FALSE(ran);
}

TEST(BlockingPoolTest, GrowsForJobsThatWaitForEachOtherAndShrinksWhenIdle) {
  BlockingPool pool(4, 50ms);
  std::promise<void> first_ready;
  std::promise<void> second_ready;
  std::future<void> first_seen = first_ready.get_future();
  std::future<void> second_seen = second_ready.get_future();
  std::atomic<int> met{0};
  std::atomic<std::size_t> threads_while_waiting{0};
  pool.submit(BlockingJob{.run = [&] {
    first_ready.set_value();
    if (second_seen.wait_for(30s) == std::future_status::ready) {
      ++met;
    }
  }});
  pool.submit(BlockingJob{.run = [&] {
    // The first job cannot end before this one signals.
    threads_while_waiting = pool.thread_count();
    second_ready.set_value();
    if (first_seen.wait_for(30s) == std::future_status::ready) {
      ++met;
    }
  }});
  ASSERT_TRUE(eventually([&] { return met.load() == 2; }));
  EXPECT_EQ(threads_while_waiting.load(), 2U);

  EXPECT_TRUE(eventually([&] { return pool.thread_count() == 0; }));
  EXPECT_EQ(run_blocking(pool, [] { return 3; }), 3);
}

TEST(BlockingPoolTest, RunBlockingGivesTheValueOrNothing) {
  BlockingPool pool;
  EXPECT_EQ(run_blocking(pool, [] { return 42; }), 42);
  auto owned = run_blocking(pool, [] { return std::make_unique<std::string>("moved out"); });
  ASSERT_TRUE(owned.has_value());
  EXPECT_EQ(**owned, "moved out");
  EXPECT_EQ(run_blocking(pool, []() -> int { throw std::runtime_error("locked"); }), std::nullopt);
  pool.stop();
  EXPECT_EQ(run_blocking(pool, [] { return 7; }), std::nullopt);
}

TEST(BlockingPoolTest, StopFromInsideAJobReturnsAndLeavesTheJoinToTheOwner) {
  BlockingPool pool(2);
  std::promise<void> stopped;
  std::future<void> stopped_seen = stopped.get_future();
  pool.submit(BlockingJob{.run = [&] {
    pool.stop();
    stopped.set_value();
  }});
  ASSERT_EQ(stopped_seen.wait_for(30s), std::future_status::ready);

  bool lost = false;
  pool.submit(BlockingJob{.lost = [&] { lost = true; }});
  EXPECT_TRUE(lost);
  pool.stop();
  EXPECT_EQ(pool.thread_count(), 0U);
}

TEST(WorkerPoolTest, RunsTasksInOrderOnOneThreadDespiteThrowsAndDropsThemAfterStop) {
  WorkerPool pool(1);
  std::vector<int> order;
  std::set<std::thread::id> threads;
  for (int i = 0; i < 100; ++i) {
    pool.post([&, i] {
      order.push_back(i);
      threads.insert(std::this_thread::get_id());
      if (i % 10 == 0) {
        throw std::runtime_error("bad task");
      }
    });
  }
  pool.stop();  // runs what is still queued
  std::vector<int> expected(100);
  std::iota(expected.begin(), expected.end(), 0);
  EXPECT_EQ(order, expected);
  ASSERT_EQ(threads.size(), 1U);
  EXPECT_NE(*threads.begin(), std::this_thread::get_id());

  auto capture = std::make_shared<int>(0);
  std::weak_ptr<int> watch = capture;
  bool ran = false;
  pool.post([capture = std::move(capture), &ran] { ran = true; });
  EXPECT_TRUE(watch.expired());
  EXPECT_FALSE(ran);
}

TEST(WorkerPoolTest, StopFromInsideATaskStillRunsWhatWasQueued) {
  WorkerPool pool(1);
  std::promise<void> release;
  std::shared_future<void> gate = release.get_future().share();
  std::vector<int> order;
  pool.post([&] {
    gate.wait();
    pool.stop();
    order.push_back(1);
  });
  pool.post([&] { order.push_back(2); });
  release.set_value();
  pool.stop();
  EXPECT_EQ(order, (std::vector<int>{1, 2}));
}

// The application's pool costs no thread until it is given work, and tasks
// that wait for one another get a thread each up to the pool's count.
TEST(WorkerPoolTest, StartsThreadsAsTasksFindNoneIdleUpToItsCount) {
  WorkerPool pool(3);
  EXPECT_EQ(pool.thread_count(), 0U);

  std::promise<void> release;
  std::shared_future<void> gate = release.get_future().share();
  std::atomic<int> running{0};
  std::mutex mutex;
  std::vector<int> started;
  for (int i = 0; i < 5; ++i) {
    pool.post([&, i] {
      {
        std::lock_guard lock(mutex);
        started.push_back(i);
      }
      ++running;
      gate.wait();
    });
  }
  ASSERT_TRUE(eventually([&] { return running.load() == 3; }));
  EXPECT_EQ(pool.thread_count(), 3U);
  std::vector<int> first;
  {
    std::lock_guard lock(mutex);
    first = started;
  }
  std::sort(first.begin(), first.end());
  EXPECT_EQ(first, (std::vector<int>{0, 1, 2}));
  release.set_value();
  pool.stop();
  EXPECT_EQ(running.load(), 5);
  EXPECT_EQ(pool.thread_count(), 0U);
}

TEST(WorkerPoolTest, NamesThreadsWithinTheKernelLimit) {
  struct Case {
    std::string_view base;
    std::string_view expected;
  };
  for (const Case c : {Case{"bm-worker", "bm-worker-0"}, Case{"an-overlong-pool-name", "an-overlong-p-0"}}) {
    WorkerPool pool(1, c.base);
    std::string name;
    pool.post([&] { name = current_thread_name(); });
    pool.stop();
    EXPECT_EQ(name, c.expected) << c.base;
  }
  BlockingPool blocking;
  EXPECT_EQ(run_blocking(blocking, [] { return current_thread_name(); }), "bm-blocking-0");
}

// A task still queued when stop() begins may hand work to the blocking pool,
// which must still be taking jobs.
TEST(RuntimeTest, QueuedTaskStillGetsItsBlockingResultDuringStop) {
  Runtime runtime(2);
  std::optional<int> answer;
  runtime.workers().post([&] { answer = run_blocking(runtime.blocking(), [] { return 5; }); });
  runtime.stop();
  EXPECT_EQ(answer, 5);
}

}  // namespace
}  // namespace brindlemoor::support
