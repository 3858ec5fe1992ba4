#include "team_commands/execution/team_worker_dispatch.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "team_commands/execution/team_integration_worktree.hpp"
#include "team_test_support.hpp"

namespace brindlemoor::team_commands::test {
namespace {

TEST(DispatchWavesTest, LayersAreCutIntoWavesOfTheLimit) {
  const DispatchGroups layers{{"a"}, {"b", "c", "d", "e", "f"}};
  EXPECT_EQ(plan_dispatch_waves(layers, 4), (DispatchGroups{{"a"}, {"b", "c", "d", "e"}, {"f"}}));
  EXPECT_EQ(plan_dispatch_waves(layers, 1), (DispatchGroups{{"a"}, {"b"}, {"c"}, {"d"}, {"e"}, {"f"}}));
  EXPECT_EQ(plan_dispatch_waves({{"a"}, {"b", "c"}}, 4), (DispatchGroups{{"a"}, {"b", "c"}}));
}

TEST(DispatchWavesTest, TheIntegrationBranchTakesTheRunIdsFirstEightCharacters) {
  EXPECT_EQ(team_integration_branch("0123abcd-9dc0-11d1-b245-5ffdce74fad2"), "brindlemoor/team/0123abcd");
}

TEST(WorkerFaultTextTest, LongMessagesAreCutAtACharacterBoundary) {
  EXPECT_EQ(worker_fault_text(std::string(256, 'a')), std::string(256, 'a'));
  EXPECT_EQ(worker_fault_text(std::string(257, 'a')), std::string(253, 'a') + "\u2026");
  // 252 bytes, then two-byte characters: the first would pass 253.
  EXPECT_EQ(worker_fault_text(std::string(252, 'a') + "\xc3\xa9\xc3\xa9" "zzzz"),
            std::string(252, 'a') + "\u2026");
}

class WorkerDispatchTest : public TeamCommandsTest {
 protected:
  static TeamWorkerJob job(std::string id) {
    TeamWorkerJob job;
    job.work_item_id = std::move(id);
    return job;
  }
  TeamWorkerContext context() { return {*state, std::make_shared<std::atomic<bool>>(false), {}}; }
};

TEST_F(WorkerDispatchTest, ABadLimitOrARepeatedItemStartsNothing) {
  EXPECT_EQ(dispatch_team_workers({job("a")}, 0, context()), std::unexpected(DispatchFailure::LimitOutOfRange));
  EXPECT_EQ(dispatch_team_workers({job("a")}, 5, context()), std::unexpected(DispatchFailure::LimitOutOfRange));
  EXPECT_EQ(dispatch_team_workers({job("a"), job("b"), job("a")}, 2, context()),
            std::unexpected(DispatchFailure::RepeatedWorkItem));
}

TEST_F(WorkerDispatchTest, ACancelledRunStartsNoWorker) {
  auto cancelled = context();
  cancelled.cancel->store(true);
  const auto outcomes = dispatch_team_workers({job("b"), job("a")}, 2, cancelled);
  ASSERT_TRUE(outcomes);
  ASSERT_EQ(outcomes->size(), 2U);
  EXPECT_EQ(outcomes->begin()->first, "a");
  for (const auto& [id, outcome] : *outcomes) EXPECT_EQ(outcome.kind, TeamWorkerOutcomeKind::NotStarted) << id;
}

}  // namespace
}  // namespace brindlemoor::team_commands::test
