#include "support/threads/channel.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <optional>
#include <thread>

#include "support/threads/waitable_flag.hpp"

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

// A full channel holds its sender until the receiver takes an item, lifts the
// bound or closes the channel; a closed channel still gives what it queued.
TEST(Channel, AFullChannelHoldsItsSenderUntilTakenLiftedOrClosed) {
  for (const bool lift : {true, false}) {
    SCOPED_TRACE(lift ? "lifted" : "closed");
    auto [sender, receiver] = Channel<int>::make(2);
    std::atomic<int> told{0};
    auto woken = std::make_shared<WaitableFlag>();
    receiver.notify_with([&told, woken] {
      ++told;
      woken->store(true);
    });
    std::atomic<bool> third_sent{false};
    std::thread feeding([&, sending = std::move(sender)] {
      sending.send(1);
      sending.send(2);
      third_sent = sending.send(3);
    });
    while (told < 2) {
      woken->wait();
      woken->store(false);
    }
    if (lift) {
      receiver.set_bounded(false);
    } else {
      receiver.close();
    }
    feeding.join();
    EXPECT_EQ(third_sent.load(), lift);
    EXPECT_EQ(receiver.try_receive().item, 1);
    EXPECT_EQ(receiver.try_receive().item, 2);
    if (lift) {
      EXPECT_EQ(receiver.try_receive().item, 3);
    }
    EXPECT_TRUE(receiver.try_receive().closed);
  }

  auto [sender, receiver] = Channel<int>::make(1);
  ASSERT_TRUE(sender.send(1));
  std::thread feeding([&sender] { sender.send(2); });
  EXPECT_EQ(receiver.receive().item, 1);
  feeding.join();
  EXPECT_EQ(receiver.try_receive().item, 2);
}

}  // namespace
}  // namespace brindlemoor::support
