#include "team_commands/team_runs/running_team_runs.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <stop_token>

namespace brindlemoor::team_commands {
namespace {

TEST(RunningTeamRunsTest, ARunHasOneThreadAtATimeAndEachThreadItsOwnFlag) {
  core::CancellationRegistry registry;
  const auto first = register_running_team_run(registry, "run");
  ASSERT_TRUE(first);
  EXPECT_FALSE(*first);
  EXPECT_FALSE(register_running_team_run(registry, "run"));

  registry.cancel_all();
  EXPECT_TRUE(*first);
  remove_running_team_run_handle(registry, "run");
  remove_running_team_run_handle(registry, "run");
  const auto second = register_running_team_run(registry, "run");
  ASSERT_TRUE(second);
  EXPECT_FALSE(*second);
  EXPECT_TRUE(*first);
}

}  // namespace
}  // namespace brindlemoor::team_commands

namespace brindlemoor::team_commands {
namespace {

struct WaitingJob {
  TeamRunCancelFlag cancel;
  std::stop_token stop = {};
};

TEST(RunningTeamRunsTest, CancelAllReturnsOnlyOnceEveryThreadHasSeenItsStopAndEnded) {
  core::ApplicationState state;
  std::atomic<int> ended_cancelled{0};
  const auto wait_for_stop = [&ended_cancelled](const WaitingJob& job) {
    std::mutex mutex;
    std::condition_variable_any never;
    std::unique_lock lock(mutex);
    // An hour unless the stop comes: only cancel_all ends it.
    never.wait_for(lock, job.stop, std::chrono::hours(1), [] { return false; });
    if (job.cancel->load()) ++ended_cancelled;
  };
  const auto make_job = [](TeamRunCancelFlag cancel) { return WaitingJob{std::move(cancel)}; };
  for (const char* run : {"first", "second"}) {
    EXPECT_EQ(start_team_run_thread(state, run, "test-team", make_job, wait_for_stop), TeamThreadStart::Started);
  }
  EXPECT_EQ(start_team_run_thread(state, "first", "test-team", make_job, wait_for_stop),
            TeamThreadStart::AlreadyRunning);

  state.running_team_runs->cancel_all();
  EXPECT_EQ(ended_cancelled.load(), 2);
  // Nothing starts after the exit's cancel, and no entry is left for it.
  EXPECT_EQ(start_team_run_thread(state, "third", "test-team", make_job, wait_for_stop), TeamThreadStart::NotStarted);
  EXPECT_FALSE(state.running_team_runs->find("third"));
}

}  // namespace
}  // namespace brindlemoor::team_commands
