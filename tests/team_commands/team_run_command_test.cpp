#include "team_commands/team_runs/team_run_command.hpp"

#include <gtest/gtest.h>

#include "team_commands/team_plan_support.hpp"
#include "team_test_support.hpp"
#include "teams/stored_team_runs.hpp"

namespace brindlemoor::team_commands::test {
namespace {

TEST_F(TeamCommandsTest, ARunIdIsAdmittedInAnyFormButLookedUpAsGiven) {
  auto run = teams::insert_team_run(db(), "Build it.", planning_team(), "w");
  ASSERT_TRUE(run);
  std::string digits = run->id;
  std::erase(digits, '-');
  const ipc::CommandError invalid{"INVALID_ARGUMENT", "The agent request is invalid."};
  const ipc::CommandError not_found{"NOT_FOUND", "The requested task or agent run no longer exists."};
  const struct {
    std::string id;
    std::optional<ipc::CommandError> error;
  } cases[] = {
      {run->id, std::nullopt}, {"{" + run->id + "}", not_found}, {"urn:uuid:" + run->id, not_found},
      {digits, not_found},     {" " + run->id, invalid},         {"run-1", invalid},
  };
  for (const auto& c : cases) {
    const auto loaded = load_team_run_for_command(db(), c.id);
    if (c.error) {
      EXPECT_EQ(loaded, std::unexpected(*c.error)) << c.id;
    } else {
      ASSERT_TRUE(loaded) << c.id;
      EXPECT_EQ(*loaded, *run);
    }
  }
}

}  // namespace
}  // namespace brindlemoor::team_commands::test
