// Retrying a team run that stopped short, or accepting what a blocked run
// integrated, as the front end does.
#include "team_commands/execution/team_blocked_runs.hpp"

#include <gtest/gtest.h>

#include <string>

#include <nlohmann/json.hpp>

#include "support/random/uuid.hpp"
#include "team_commands/team_runs/running_team_runs.hpp"
#include "team_result_support.hpp"
#include "teams/team_run_rows.hpp"

namespace brindlemoor::team_commands::test {
namespace {

using nlohmann::json;
using teams::TeamRunStatus;
using teams::TeamWorkItemStatus;

class TeamBlockedRunsTest : public TeamResultTest {
 protected:
  json retry(const std::string& id) {
    return fixture.call_request("phase_seven_retry_blocked_team_run", {{"runId", id}}).value();
  }
  json accept(const std::string& id) {
    return fixture.call_request("phase_seven_accept_blocked_team_result", {{"runId", id}}).value();
  }

  // One completed item and three that are not: a failed one, a blocked one
  // that has finished and a queued one that never started.
  std::vector<teams::TeamWorkItemSummary> mixed_items() {
    auto blocked = work_item("c", TeamWorkItemStatus::Blocked);
    blocked.finished_at = "2024-05-01T00:00:05.000Z";
    return {work_item("a", TeamWorkItemStatus::Completed), work_item("b", TeamWorkItemStatus::Failed), blocked,
            work_item("d", TeamWorkItemStatus::Queued)};
  }
};

TEST_F(TeamBlockedRunsTest, AcceptingTakesTheIntegratedPartToReviewAndSkipsTheRest) {
  const std::string id = stored_run(TeamRunStatus::Blocked, mixed_items());
  const auto before = load(id);
  const json snapshot = accept(id);
  ASSERT_TRUE(snapshot.contains("teamRuns")) << snapshot;

  const auto run = load(id);
  EXPECT_EQ(run.status, TeamRunStatus::AwaitingReview);
  EXPECT_EQ(run.final_summary,
            "Partial result ready for review. 1 work item integrated successfully; 3 blocked work items omitted "
            "from this handoff.");
  EXPECT_EQ(run.error, std::nullopt);
  EXPECT_EQ(run.completed_at, std::nullopt);
  EXPECT_EQ(run.integration_worktree_path, before.integration_worktree_path);
  EXPECT_EQ(run.integration_base_commit, before.integration_base_commit);
  ASSERT_EQ(run.work_items.size(), 4U);
  EXPECT_EQ(run.work_items[0], before.work_items[0]);
  for (std::size_t i = 1; i < 4; ++i) {
    auto skipped = before.work_items[i];
    skipped.status = TeamWorkItemStatus::Cancelled;
    skipped.summary = "Skipped when the user chose to review the successfully integrated work.";
    if (!skipped.finished_at) skipped.finished_at = before.updated_at;
    EXPECT_EQ(run.work_items[i], skipped) << skipped.id;
  }
  EXPECT_EQ(run.work_items[2].finished_at, "2024-05-01T00:00:05.000Z");
  const json partial{{"status", "awaiting-review"}, {"teamRunId", id}};
  EXPECT_EQ(events_of("team.run.partial-review"), std::vector<json>{partial});

  EXPECT_EQ(accept(id), invalid_state);
  EXPECT_EQ(events_of("team.run.partial-review").size(), 1U);
}

TEST_F(TeamBlockedRunsTest, AcceptingNeedsABlockedRunWithItsIntegrationAndBothKindsOfItem) {
  EXPECT_EQ(accept("abc"), invalid_request);
  EXPECT_EQ(accept(support::new_uuid_text()), record_not_found);
  const struct {
    const char* what;
    TeamRunStatus status;
    std::vector<teams::TeamWorkItemSummary> items;
    const char* column;  // set to '' when given
  } cases[] = {
      {"a failed run", TeamRunStatus::Failed, mixed_items(), nullptr},
      {"an empty base commit", TeamRunStatus::Blocked, mixed_items(), "integration_base_commit"},
      {"an empty worktree path", TeamRunStatus::Blocked, mixed_items(), "integration_worktree_path"},
      {"no completed item", TeamRunStatus::Blocked,
       {work_item("a", TeamWorkItemStatus::Failed), work_item("b", TeamWorkItemStatus::Blocked)}, nullptr},
      {"no failed or blocked item", TeamRunStatus::Blocked,
       {work_item("a", TeamWorkItemStatus::Completed), work_item("b", TeamWorkItemStatus::Cancelled)}, nullptr},
  };
  for (const auto& c : cases) {
    const std::string id = stored_run(c.status, c.items);
    if (c.column != nullptr) execute("UPDATE team_runs SET " + std::string(c.column) + " = '' WHERE id = ?", id);
    EXPECT_EQ(accept(id), invalid_state) << c.what;
    EXPECT_EQ(load(id).work_items, c.items) << c.what;
  }
  EXPECT_TRUE(team_event_types().empty());
}

TEST(TeamPartialReview, TheSummaryCountsWithTheRightNoun) {
  EXPECT_EQ(partial_review_summary(2, 1),
            "Partial result ready for review. 2 work items integrated successfully; 1 blocked work item omitted from "
            "this handoff.");
  EXPECT_EQ(partial_review_summary(1, 3),
            "Partial result ready for review. 1 work item integrated successfully; 3 blocked work items omitted "
            "from this handoff.");
}

TEST_F(TeamBlockedRunsTest, RetryingABlockedRunQueuesItsFailedAndBlockedItemsInPlace) {
  const std::string id = stored_run(TeamRunStatus::Blocked, mixed_items());
  execute("UPDATE team_runs SET completed_at = '2024-05-01T00:00:09.000Z' WHERE id = ?", id);
  const auto before = load(id);
  // With the run still registered the execution thread cannot start; what
  // the command stored stays for the next start-up to close.
  auto held = register_running_team_run(*state->running_team_runs, id);
  EXPECT_EQ(retry(id), operation_failed);
  remove_running_team_run_handle(*state->running_team_runs, id);

  const auto run = load(id);
  EXPECT_EQ(run.status, TeamRunStatus::Executing);
  EXPECT_EQ(run.error, std::nullopt);
  EXPECT_EQ(run.final_summary, std::nullopt);
  EXPECT_EQ(run.completed_at, std::nullopt);
  EXPECT_EQ(run.plan, before.plan);
  EXPECT_EQ(run.revision_round, before.revision_round);
  EXPECT_EQ(run.integration_worktree_path, before.integration_worktree_path);
  EXPECT_EQ(run.integration_base_commit, before.integration_base_commit);
  ASSERT_EQ(run.work_items.size(), 4U);
  EXPECT_EQ(run.work_items[0], before.work_items[0]);
  EXPECT_EQ(run.work_items[3], before.work_items[3]);
  for (const std::size_t i : {1U, 2U}) {
    auto requeued = before.work_items[i];
    requeued.status = TeamWorkItemStatus::Queued;
    requeued.agent_run_id = requeued.started_at = requeued.finished_at = requeued.summary = std::nullopt;
    EXPECT_EQ(run.work_items[i], requeued) << requeued.id;
  }
  const json retried{{"status", "executing"}, {"teamRunId", id}};
  EXPECT_EQ(events_of("team.run.retried"), std::vector<json>{retried});
}

TEST_F(TeamBlockedRunsTest, RetryRefusesRunsThatHaveNothingToRetry) {
  EXPECT_EQ(retry("abc"), invalid_request);
  EXPECT_EQ(retry(support::new_uuid_text()), record_not_found);
  const struct {
    const char* what;
    TeamRunStatus status;
    std::vector<teams::TeamWorkItemSummary> items;
    json expected;
  } cases[] = {
      {"a run ready to apply", TeamRunStatus::ReadyToApply, mixed_items(), invalid_state},
      {"a completed run", TeamRunStatus::Completed, mixed_items(), invalid_state},
      {"a blocked run with nothing failed or blocked", TeamRunStatus::Blocked,
       {work_item("a", TeamWorkItemStatus::Completed), work_item("b", TeamWorkItemStatus::Cancelled)}, invalid_state},
  };
  for (const auto& c : cases) EXPECT_EQ(retry(stored_run(c.status, c.items)), c.expected) << c.what;

  const std::string without_plan = stored_run(TeamRunStatus::Blocked, mixed_items());
  execute("UPDATE team_runs SET plan_json = NULL WHERE id = ?", without_plan);
  EXPECT_EQ(retry(without_plan), invalid_state);

  // The workspace is checked before the status.
  const std::string elsewhere = stored_run(TeamRunStatus::ReadyToApply, mixed_items());
  execute("UPDATE workspaces SET is_visible = 0 WHERE id = 'w2'");
  execute("UPDATE team_runs SET workspace_id = 'w2' WHERE id = ?", elsewhere);
  EXPECT_EQ(retry(elsewhere)["code"], "NOT_FOUND");

  const std::string broken_team = stored_run(TeamRunStatus::Failed);
  execute("UPDATE team_runs SET team_snapshot_json = ? WHERE id = ?", teams::test::frozen_team_json, broken_team);
  EXPECT_EQ(retry(broken_team), invalid_request);
  EXPECT_EQ(texts("SELECT id FROM team_runs").size(), 6U);
  EXPECT_TRUE(team_event_types().empty());
}

}  // namespace
}  // namespace brindlemoor::team_commands::test
