#include "team_commands/running_team_runs.hpp"

#include <gtest/gtest.h>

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
