#include "support/threads/owned_thread.hpp"
#include "support/threads/owned_threads.hpp"

#include <gtest/gtest.h>

#include <pthread.h>

#include <array>
#include <atomic>
#include <condition_variable>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>

namespace brindlemoor::support {
namespace {

// Sleeps until its thread is asked to stop.
void wait_for_stop(const std::stop_token& stop) {
  std::mutex mutex;
  std::condition_variable_any never;
  std::unique_lock lock(mutex);
  never.wait(lock, stop, [] { return false; });
}

TEST(OwnedThreads, StopAsksEveryThreadToStopAndReturnsOnlyOnceAllAreJoined) {
  OwnedThreads threads;
  std::atomic<int> ended = 0;
  for (int i = 0; i < 4; ++i) {
    ASSERT_TRUE(threads.start("waiter", [&ended](std::stop_token stop) {
      wait_for_stop(stop);
      ++ended;
    }));
  }
  // One that throws and one that stops the set from inside end like the rest.
  ASSERT_TRUE(threads.start("thrower", [](std::stop_token) { throw std::runtime_error("failed"); }));
  ASSERT_TRUE(threads.start("stopper", [&threads, &ended](std::stop_token stop) {
    threads.stop();
    wait_for_stop(stop);
    ++ended;
  }));
  threads.stop();
  EXPECT_EQ(ended, 5);
  EXPECT_EQ(threads.size(), 0U);
  bool ran = false;
  EXPECT_FALSE(threads.start("late", [&ran](std::stop_token) { ran = true; }));
  threads.stop();
  EXPECT_FALSE(ran);
}

// The last owner of the set may be what one of its own threads holds.
TEST(OwnedThreads, ASetReleasedByItsOwnThreadLetsThatThreadEnd) {
  struct Signal {
    std::promise<void> released;
    ~Signal() { released.set_value(); }
  };
  auto signal = std::make_shared<Signal>();
  auto released = signal->released.get_future();
  auto threads = std::make_shared<OwnedThreads>();
  const std::weak_ptr<OwnedThreads> watched = threads;
  std::promise<void> go;
  auto gate = go.get_future().share();
  // Members go in reverse: the set first, then the signal.
  struct Held {
    std::shared_ptr<Signal> signal;
    std::shared_ptr<OwnedThreads> set;
  };
  ASSERT_TRUE(
      threads->start("owner", [held = Held{std::move(signal), threads}, gate](std::stop_token) { gate.wait(); }));
  threads.reset();
  go.set_value();
  released.wait();
  EXPECT_TRUE(watched.expired());
}

// A registry that outlives one shutdown: its running threads are stopped and
// joined, and it takes new ones afterwards.
TEST(OwnedThreads, StopRunningJoinsTheRunningThreadsAndTakesNewOnes) {
  OwnedThreads threads;
  std::atomic<int> ended = 0;
  ASSERT_TRUE(threads.start("waiter", [&ended](std::stop_token stop) {
    wait_for_stop(stop);
    ++ended;
  }));
  threads.stop_running();
  EXPECT_EQ(ended, 1);
  EXPECT_EQ(threads.size(), 0U);
  std::promise<void> ran;
  ASSERT_TRUE(threads.start("later", [&ran](std::stop_token) { ran.set_value(); }));
  ran.get_future().wait();
  threads.stop();
}

// Each way of letting go of the holder asks the body to stop and returns
// only once the body has ended; the thread carries its name, cut to what
// the kernel keeps.
TEST(OwnedThread, LettingGoStopsTheBodyAndWaitsForIt) {
  const std::array<std::function<void(std::optional<OwnedThread>&)>, 3> let_go = {
      [](std::optional<OwnedThread>& holder) { holder.reset(); },
      [](std::optional<OwnedThread>& holder) { *holder = OwnedThread(); },
      [](std::optional<OwnedThread>& holder) {
        holder->request_stop();
        holder->join();
      },
  };
  for (std::size_t way = 0; way < let_go.size(); ++way) {
    std::atomic<bool> ended = false;
    std::promise<std::string> name;
    auto named = name.get_future();
    std::optional<OwnedThread> holder(std::in_place, "a-name-longer-than-fifteen",
                                      [&ended, &name](std::stop_token stop) {
                                        std::array<char, 32> text{};
                                        ::pthread_getname_np(::pthread_self(), text.data(), text.size());
                                        name.set_value(text.data());
                                        wait_for_stop(stop);
                                        ended = true;
                                      });
    EXPECT_EQ(named.get(), "a-name-longer-t") << way;
    EXPECT_TRUE(holder->present());
    let_go[way](holder);
    EXPECT_TRUE(ended) << way;
  }
}

// A body that throws ends its own thread; what it held is released before
// the join returns.
TEST(OwnedThread, ABodyThatThrowsEndsItsThreadAndReleasesWhatItHeld) {
  auto held = std::make_shared<int>(1);
  const std::weak_ptr<int> watched = held;
  OwnedThread thread("thrower", [held = std::move(held)](std::stop_token) { throw std::runtime_error("failed"); });
  thread.join();
  EXPECT_FALSE(thread.present());
  EXPECT_TRUE(watched.expired());
}

}  // namespace
}  // namespace brindlemoor::support
