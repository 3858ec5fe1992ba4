#include "jsonrpc/mcp_calls.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

namespace brindlemoor::jsonrpc {
namespace {

using nlohmann::json;

// Work that notes its name when it runs; "gate" holds its place until opened.
class CallLog {
 public:
  std::function<void()> work(std::string name) {
    return [this, name = std::move(name)] {
      std::unique_lock lock(mutex_);
      if (name == "gate") opened_.wait(lock, [this] { return open_; });
      ran_.push_back(name);
      ran_one_.notify_all();
    };
  }
  void wait_until_ran(const std::string& name) {
    std::unique_lock lock(mutex_);
    ran_one_.wait(lock, [&] { return std::ranges::find(ran_, name) != ran_.end(); });
  }
  void open_gate() {
    {
      std::lock_guard lock(mutex_);
      open_ = true;
    }
    opened_.notify_all();
  }
  std::vector<std::string> ran() {
    std::lock_guard lock(mutex_);
    return ran_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable opened_;
  std::condition_variable ran_one_;
  bool open_ = false;
  std::vector<std::string> ran_;
};

TEST(McpCalls, AWorkOverThePlacesQueuesWithoutWaitingAndOnePastTheQueueIsRefusedBusy) {
  CallLog log;
  McpCalls calls(1, 2);
  const auto run = [&](const std::string& name) { return calls.run(calls.open(name).value(), log.work(name)); };
  EXPECT_EQ(run("gate"), McpStart::started);
  EXPECT_EQ(run("queued"), McpStart::started);
  EXPECT_EQ(run("withdrawn"), McpStart::started);
  EXPECT_EQ(run("refused"), McpStart::busy);
  // A withdrawn call leaves the queue at once and makes room for another.
  calls.withdraw({{"requestId", "withdrawn"}});
  EXPECT_EQ(run("last"), McpStart::started);
  EXPECT_EQ(run("refused too"), McpStart::busy);
  log.open_gate();
  calls.wait_until_idle();
  EXPECT_EQ(log.ran(), (std::vector<std::string>{"gate", "queued", "last"}));
  calls.stop();
  EXPECT_EQ(run("stopped"), McpStart::failed);
}

TEST(McpCalls, APingRunsInAKeptPlaceWhileEveryCallPlaceIsTaken) {
  CallLog log;
  McpCalls calls(1, 0);
  const auto run = [&](const std::string& name, McpLane lane) {
    return calls.run(calls.open(name).value(), log.work(name), lane);
  };
  EXPECT_EQ(run("gate", McpLane::call), McpStart::started);
  EXPECT_EQ(run("call", McpLane::call), McpStart::busy);
  EXPECT_EQ(run("ping", McpLane::ping), McpStart::started);
  log.wait_until_ran("ping");
  log.open_gate();
  calls.wait_until_idle();
  EXPECT_EQ(log.ran(), (std::vector<std::string>{"ping", "gate"}));
}

TEST(McpCalls, AnIdIsRefusedWhileItsCallIsUnderWayAndFreeOnceItIsSettled) {
  McpCalls calls;
  auto first = calls.open(1);
  ASSERT_TRUE(first);
  EXPECT_EQ(calls.open(1), std::unexpected(mcp_duplicate_id_error()));
  EXPECT_TRUE(calls.open("1")) << "a text id is another id";

  // The refusal leaves the first call where the id finds it.
  bool withdrawn = false;
  auto second = calls.open(2, [&] { withdrawn = true; });
  ASSERT_TRUE(second);
  EXPECT_FALSE(calls.open(2));
  calls.withdraw({{"requestId", 2}});
  EXPECT_TRUE(withdrawn);
  EXPECT_TRUE(calls.open(2)) << "a withdrawn call's id is free";

  EXPECT_TRUE((*first)->answer([] {}));
  EXPECT_TRUE(calls.open(1)) << "an answered call's id is free";
}

}  // namespace
}  // namespace brindlemoor::jsonrpc
