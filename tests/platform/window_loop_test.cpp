#include "platform/window_shell/window_loop.hpp"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

namespace brindlemoor::platform {
namespace {

TEST(WindowLoop, ReadyComesFirstAndTheExitWaitsForEarlierTasks) {
  WindowLoop loop;
  std::vector<std::string> seen;
  loop.post([&] { seen.emplace_back("first"); });
  loop.post([] { throw std::runtime_error("a failing task"); });
  loop.post([&] {
    seen.emplace_back("second");
    EXPECT_TRUE(loop.on_loop_thread());
    EXPECT_TRUE(loop.request_exit(7));
    loop.post([&] { seen.emplace_back("after the exit"); });
  });

  const int code = loop.run([&](RunEvent event) {
    switch (event) {
      case RunEvent::ready:
        seen.emplace_back("ready");
        break;
      case RunEvent::exit_requested:
        seen.emplace_back("exit requested");
        break;
      case RunEvent::exit:
        seen.emplace_back("exit");
        break;
    }
  });

  EXPECT_EQ(code, 7);
  EXPECT_EQ(seen, (std::vector<std::string>{"ready", "first", "second", "exit requested", "exit"}));
  EXPECT_FALSE(loop.request_exit(0));
}

TEST(WindowLoop, StopEndsTheLoopWithoutExitEvents) {
  WindowLoop loop;
  std::vector<RunEvent> events;
  loop.post([&] { loop.stop(); });
  EXPECT_EQ(loop.run([&](RunEvent event) { events.push_back(event); }), 0);
  EXPECT_EQ(events, std::vector<RunEvent>{RunEvent::ready});
  EXPECT_FALSE(loop.request_exit(1));
}

}  // namespace
}  // namespace brindlemoor::platform
