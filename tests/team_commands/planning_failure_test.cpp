#include "team_commands/planning/planning_failure.hpp"

#include <gtest/gtest.h>

namespace brindlemoor::team_commands {
namespace {

TEST(PlanningFailureTest, ARejectedRepairKeepsItsCategorysSentence) {
  using enum PlanRejectionCategory;
  const struct {
    PlanRejectionCategory category;
    std::string_view text;
  } cases[] = {
      {Unreadable,
       "The orchestrator's final response could not be read as valid plan JSON after a schema-guided automatic "
       "repair. Review the rejected draft output or run it again."},
      {Assignee,
       "The repaired plan still assigned work to an unavailable or unknown worker. Review the rejected draft; every "
       "work item must use an exact enabled worker ID."},
      {Graph,
       "The repaired plan still had duplicate, missing, self-referencing, or cyclic dependencies. Review the rejected "
       "draft or run it again."},
      {Empty,
       "The orchestrator returned an empty draft after automatic repair. A runnable plan needs at least one bounded "
       "investigation or implementation item."},
      {Limit,
       "The repaired plan exceeded this team's configured work-item or dependency limits. Review the rejected draft "
       "or increase the relevant team limit."},
  };
  for (const auto& c : cases) EXPECT_EQ(planning_failure_text(planning_failure_of(c.category)), c.text);
}

TEST(PlanningFailureTest, EveryOtherReasonSharesOneSentence) {
  using enum PlanningFailure;
  EXPECT_EQ(planning_failure_text(OrchestratorIncomplete),
            "The team orchestrator did not complete successfully. Review its output and retry.");
  EXPECT_EQ(planning_failure_text(TooLarge),
            "The team instructions and selected skills are too large to launch together. Select fewer skills or "
            "shorten their instructions.");
  for (const auto failure : {Storage, Cancelled, Other}) {
    EXPECT_EQ(planning_failure_text(failure), "The team orchestrator could not produce a valid plan.");
  }
}

}  // namespace
}  // namespace brindlemoor::team_commands
