#include "support/threads/keyed_locks.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace brindlemoor::support {
namespace {

TEST(KeyedLocksTest, OneKeyIsHeldByOneHolderAtATimeAndDroppedWhenUnused) {
  KeyedLocks locks;
  std::atomic<bool> second_holds{false};
  std::thread waiter;
  {
    auto held = locks.lock("a");
    auto other = locks.lock("b");  // another key does not wait
    EXPECT_EQ(locks.size(), 2U);
    waiter = std::thread([&] {
      auto again = locks.lock("a");
      second_holds = true;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(second_holds);
  }
  waiter.join();
  EXPECT_TRUE(second_holds);
  EXPECT_EQ(locks.size(), 0U);
}

}  // namespace
}  // namespace brindlemoor::support
