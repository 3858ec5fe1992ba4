#include "browser/common/page_turn.hpp"

#include "support/threads/waitable_flag.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <thread>

namespace brindlemoor::browser {
namespace {

// The turn goes to one caller at a time, a waiter has it once it is handed
// on, and a waiter gives up once the page closes instead of waiting behind
// an action that has no page left to act on.
TEST(PageTurn, OneHolderAtATimeAndNoWaitPastThePage) {
  PageTurn turn;
  support::WaitableFlag open;
  auto first = turn.take(open.raised());
  ASSERT_TRUE(first);

  std::optional<bool> handed_on;
  std::thread next([&] { handed_on = turn.take(open.raised()).has_value(); });
  first.reset();
  next.join();
  EXPECT_EQ(handed_on, true);

  support::WaitableFlag closed;
  auto holder = turn.take(closed.raised());
  ASSERT_TRUE(holder);
  std::optional<bool> waited;
  std::thread late([&] { waited = turn.take(closed.raised()).has_value(); });
  closed.store(true);
  late.join();
  EXPECT_EQ(waited, false);

  // Closed with its page, a turn goes to no one, a waiter included.
  PageTurn preview;
  auto running = preview.take();
  std::optional<bool> queued;
  std::thread behind([&] { queued = preview.take().has_value(); });
  preview.close();
  behind.join();
  EXPECT_EQ(queued, false);
  running.reset();
  EXPECT_FALSE(preview.take());
}

}  // namespace
}  // namespace brindlemoor::browser
