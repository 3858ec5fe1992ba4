#include "support/thread_set.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>

namespace brindlemoor::support {
namespace {

TEST(ThreadSet, StopAndJoinEndsEveryThreadThroughItsTokenAndTheSetServesAgain) {
  ThreadSet set;
  std::mutex mutex;
  std::condition_variable_any never;
  std::atomic<int> ended{0};
  for (int i = 0; i < 3; ++i) {
    set.start([&](std::stop_token stop) {
      std::unique_lock lock(mutex);
      never.wait(lock, stop, [] { return false; });
      ++ended;
    });
  }
  set.stop_and_join();
  EXPECT_EQ(ended.load(), 3);

  std::atomic<bool> ran = false;
  set.start([&](std::stop_token) { ran = true; });
  set.stop_and_join();
  EXPECT_TRUE(ran.load());
}

}  // namespace
}  // namespace brindlemoor::support
