#include "terminals/output/output_fan_out.hpp"

#include "terminals/output/output_feed.hpp"
#include "terminals/output/viewer_pace.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <future>
#include <string>

namespace brindlemoor::terminals {
namespace {

using namespace std::chrono_literals;

// Allows reads of at most `limit` bytes and records what it is asked and handed.
class Recording final : public OutputSubscriber {
 public:
  Recording(std::size_t limit, bool takes) : limit_(limit), takes_(takes) {}
  bool takes_text() const override { return takes_; }
  std::size_t next_read(std::uint64_t /*end*/, std::size_t /*carry*/, std::size_t most) override {
    asked_most = most;
    return std::min(most, limit_);
  }
  void deliver(std::string_view text, const std::function<void()>& /*before_waiting*/) override { handed += text; }
  void output_ended() override { ended = true; }
  void let_go() override { let_go_count += 1; }

  std::size_t asked_most = 0;
  std::string handed;
  bool ended = false;
  int let_go_count = 0;

 private:
  std::size_t limit_;
  bool takes_;
};

TEST(OutputFanOut, EachSubscriberHoldsTheReaderBackItsOwnWayAndIsHandedOnlyWhatItTakes) {
  OutputFanOut fan_out;
  auto window = std::make_shared<Recording>(4096, false);
  auto follower = std::make_shared<Recording>(65'536, true);
  fan_out.subscribe(window);
  EXPECT_FALSE(fan_out.takes_text());
  fan_out.subscribe(follower);
  EXPECT_TRUE(fan_out.takes_text());

  // The smallest read wins, and a later subscriber is asked about that one.
  EXPECT_EQ(fan_out.next_read(0, 0, 65'536), 4096U);
  EXPECT_EQ(follower->asked_most, 4096U);

  fan_out.hand_over("one ", {});
  fan_out.hand_over("", {});
  fan_out.hand_over("two", {});
  fan_out.end();
  EXPECT_EQ(follower->handed, "one two");
  EXPECT_EQ(window->handed, "");
  EXPECT_TRUE(window->ended && follower->ended);

  fan_out.let_go();
  EXPECT_EQ(window->let_go_count + follower->let_go_count, 2);
  EXPECT_EQ(fan_out.find<Recording>(), window);
  EXPECT_EQ(fan_out.find<OutputFeed>(), nullptr);
}

// A window far behind and a full feed nobody follows would each hold the
// reader for good; the teardown lets both go.
TEST(OutputFanOut, LettingGoFreesAReaderHeldByAWindowOrByAFeedNobodyFollows) {
  OutputFanOut fan_out;
  auto pace = std::make_shared<ViewerPace>(80'000, 1h);
  auto feed = std::make_shared<OutputFeed>(8);
  fan_out.subscribe(pace);
  fan_out.subscribe(feed);
  pace->viewed(0);

  auto held = std::async(std::launch::async, [&] {
    fan_out.hand_over("more than eight bytes", {});
    fan_out.hand_over("and then some", {});       // waits: the feed is full
    return fan_out.next_read(79'000, 0, 65'536);  // waits: the window is behind
  });
  fan_out.let_go();
  EXPECT_EQ(held.get(), 65'536U);
}

// What the reader does before it waits (answer a window put off) runs only
// when a follower is behind, and may itself make the room.
TEST(OutputFanOut, AFollowerBehindLetsTheReaderDoWhatItMustBeforeItWaits) {
  OutputFanOut fan_out;
  auto feed = std::make_shared<OutputFeed>(8);
  fan_out.subscribe(feed);
  ASSERT_TRUE(feed->claim());
  int before_waiting = 0;
  const std::function<void()> count = [&] { ++before_waiting; };
  fan_out.hand_over("nine byte", count);  // room: no wait
  EXPECT_EQ(before_waiting, 0);
  const std::function<void()> take = [&] {
    ++before_waiting;
    EXPECT_EQ(feed->take(64, std::chrono::steady_clock::now()).text, "nine byte");
  };
  fan_out.hand_over(" more", take);  // full: the follower takes first, so nothing waits
  EXPECT_EQ(before_waiting, 1);
  EXPECT_EQ(feed->take(64, std::chrono::steady_clock::now()).text, " more");
}

}  // namespace
}  // namespace brindlemoor::terminals
