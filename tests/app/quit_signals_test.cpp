#include "app/startup/quit_signals.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <thread>

namespace brindlemoor::app {
namespace {

using namespace std::chrono_literals;

// Each case runs in a child process of its own: the handlers are process-wide.
TEST(QuitSignalsDeathTest, TheFirstSignalQuitsAsTheTrayDoes) {
  for (int signal : {SIGTERM, SIGINT, SIGHUP}) {
    EXPECT_EXIT(
        {
          QuitSignals signals([] { std::_Exit(7); });
          std::raise(signal);
          std::this_thread::sleep_for(60s);
        },
        ::testing::ExitedWithCode(7), "")
        << signal;
  }
}

TEST(QuitSignalsDeathTest, ASecondSignalDuringShutdownEndsTheProcessAtOnce) {
  EXPECT_EXIT(
      {
        // The quit runs a shutdown that does not finish.
        QuitSignals signals([] { std::this_thread::sleep_for(60s); });
        std::raise(SIGTERM);
        std::raise(SIGINT);
        std::this_thread::sleep_for(60s);
      },
      ::testing::ExitedWithCode(128 + SIGINT), "");
}

}  // namespace
}  // namespace brindlemoor::app
