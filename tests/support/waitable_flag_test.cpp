#include "support/threads/waitable_flag.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <stop_token>
#include <thread>
#include <vector>

#include "fixtures/eventually.hpp"

namespace brindlemoor::support {
namespace {

using namespace std::chrono_literals;

TEST(WaitableFlag, StoringItWakesEveryWaiterLongBeforeItsTimeout) {
  WaitableFlag flag;
  std::atomic<int> woken_set{0};
  std::vector<std::thread> waiters;
  for (int i = 0; i < 3; ++i) {
    waiters.emplace_back([&] {
      if (flag.wait_for(1h)) ++woken_set;
    });
  }
  flag.store(true);
  // The hour-long waits end only through the store's wake-up.
  EXPECT_TRUE(testing::eventually([&] { return woken_set.load() == 3; }));
  for (auto& waiter : waiters) waiter.join();
  EXPECT_TRUE(flag.load());
}

TEST(WaitableFlag, AWaitEndsAtOnceWhenSetAndAfterItsTimeoutWhenNot) {
  WaitableFlag flag;
  EXPECT_FALSE(flag.load());
  EXPECT_FALSE(flag.wait_for(1ms));
  flag.store(true);
  EXPECT_TRUE(flag.wait_for(1h));
  flag.store(false);
  EXPECT_FALSE(flag.load());
  EXPECT_FALSE(flag.wait_for(0ms));
}

TEST(WaitableFlag, ItsTokenIsStoppedBySettingItAndFreshAgainAfterAClear) {
  WaitableFlag flag;
  const auto first = flag.raised();
  int woken = 0;
  const std::stop_callback wake(first, [&] { ++woken; });
  EXPECT_FALSE(first.stop_requested());
  flag.store(true);
  EXPECT_TRUE(first.stop_requested());
  EXPECT_EQ(woken, 1);
  EXPECT_TRUE(flag.raised().stop_requested());
  flag.store(false);
  const auto second = flag.raised();
  EXPECT_FALSE(second.stop_requested());
  flag.store(true);
  EXPECT_TRUE(second.stop_requested());
  EXPECT_EQ(woken, 1);
}

}  // namespace
}  // namespace brindlemoor::support
