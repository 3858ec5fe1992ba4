#include "support/channel.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <optional>

namespace brindlemoor::support {
namespace {

// A receiver that sleeps on an event of its own learns of every item and of
// the close, and its hook is let go with it: a sender that outlives the
// receiver never calls into what the receiver has freed.
TEST(Channel, TheReceiversHookHearsEachItemAndTheCloseUntilTheReceiverGoes) {
  auto calls = std::make_shared<int>(0);
  auto [sender, receiver] = Channel<int>::make();
  std::optional<Channel<int>::Sender> second(sender);
  receiver.notify_with([calls] { ++*calls; });

  ASSERT_TRUE(sender.send(1));
  ASSERT_TRUE(second->send(2));
  EXPECT_EQ(*calls, 2);
  second.reset();
  EXPECT_EQ(*calls, 2);  // one sender is left: no close yet

  {
    auto [last, kept] = Channel<int>::make();
    kept.notify_with([calls] { ++*calls; });
    std::optional<Channel<int>::Sender> only(std::move(last));
    only.reset();
    EXPECT_EQ(*calls, 3);  // the close
    EXPECT_TRUE(kept.try_receive().closed);
  }

  {
    auto moved = std::move(receiver);
  }
  EXPECT_FALSE(sender.send(3));
  EXPECT_EQ(*calls, 3);
  EXPECT_EQ(calls.use_count(), 1);  // both hooks let go
}

}  // namespace
}  // namespace brindlemoor::support
