// Confirming a team run's integrated result or sending it back with
// feedback, as the front end does.
#include "team_commands/team_runs/team_review_decisions.hpp"

#include <gtest/gtest.h>

#include <string>
#include <thread>

#include <nlohmann/json.hpp>

#include "support/random/uuid.hpp"
#include "team_commands/team_runs/running_team_runs.hpp"
#include "team_result_support.hpp"

namespace brindlemoor::team_commands::test {
namespace {

using nlohmann::json;
using teams::TeamRunStatus;
using teams::TeamWorkItemStatus;

const std::string repair_lead_in =
    "\n\nUser browser review found a problem. Repair the integrated result and rerun relevant checks before "
    "finishing:\n";

class TeamReviewDecisionsTest : public TeamResultTest {
 protected:
  json confirm(const std::string& id) {
    return fixture.call_request("phase_seven_confirm_team_review", {{"runId", id}}).value();
  }
  json reject(const std::string& id, const std::string& feedback) {
    return fixture.call_request("phase_seven_reject_team_review", {{"feedback", feedback}, {"runId", id}}).value();
  }

  std::vector<teams::TeamWorkItemSummary> a_b_c = {work_item("A", TeamWorkItemStatus::Completed),
                                                   work_item("B", TeamWorkItemStatus::Completed),
                                                   work_item("C", TeamWorkItemStatus::Cancelled)};
};

TEST_F(TeamReviewDecisionsTest, ConfirmingMakesTheRunReadyToApplyOnceAndApplyThenBringsItIn) {
  EXPECT_EQ(confirm("abc"), invalid_request);
  EXPECT_EQ(confirm(support::new_uuid_text()), record_not_found);
  const std::string id = stored_run(TeamRunStatus::AwaitingReview, a_b_c);
  EXPECT_EQ(confirm("{" + id + "}"), record_not_found);
  const auto before = load(id);

  const json snapshot = confirm(id);
  ASSERT_TRUE(snapshot.contains("teamRuns")) << snapshot;
  EXPECT_EQ(snapshot["teamRuns"][0]["status"], "ready-to-apply");
  EXPECT_EQ(snapshot["teamRuns"][0]["error"], nullptr);
  const auto confirmed = load(id);
  EXPECT_EQ(confirmed.final_summary, before.final_summary);
  EXPECT_EQ(confirmed.integration_worktree_path, before.integration_worktree_path);
  EXPECT_EQ(confirmed.work_items, before.work_items);
  const json approved{{"status", "ready-to-apply"}, {"teamRunId", id}};
  EXPECT_EQ(events_of("team.review.approved"), std::vector<json>{approved});

  EXPECT_EQ(confirm(id), invalid_state);
  EXPECT_EQ(events_of("team.review.approved").size(), 1U);

  const json applied = fixture.answer("phase_seven_apply_team_run", {{"runId", id}});
  EXPECT_EQ(applied["outcome"], "applied") << applied;
  EXPECT_EQ(brindlemoor::testing::read_file(repo / "c.txt"), "new\n");
  EXPECT_EQ(load(id).status, TeamRunStatus::Completed);
}

TEST_F(TeamReviewDecisionsTest, RefusedFeedbackOrARunThatCannotBeRepairedLeavesEverythingAsItWas) {
  const std::string id = stored_run(TeamRunStatus::AwaitingReview, a_b_c);
  const std::string ready = stored_run(TeamRunStatus::ReadyToApply, a_b_c);
  const std::string nothing_completed = stored_run(
      TeamRunStatus::AwaitingReview,
      {work_item("A", TeamWorkItemStatus::Failed), work_item("B", TeamWorkItemStatus::Cancelled)});
  const struct {
    const char* what;
    std::string id;
    std::string feedback;
    json expected;
  } cases[] = {
      {"two letters between spaces", id, "  ab  ", invalid_request},
      {"a NUL", id, std::string("Fix\0 it", 7), invalid_request},
      {"more than 20000 bytes", id, std::string(20001, 'x'), invalid_request},
      {"a bad id with bad feedback", "abc", "ab", invalid_request},
      {"feedback for a run that does not exist", support::new_uuid_text(), "Fix it.", record_not_found},
      {"5000 letters", id, std::string(5000, 'x'), invalid_state},
      {"an escape character", id, "Fix \x1b[1mthis\x1b[0m.", invalid_state},
      {"a DEL character", id, "Fix\x7f it.", invalid_state},
      {"a run ready to apply", ready, "Fix it.", invalid_state},
      {"a run without a completed item", nothing_completed, "Fix it.", invalid_state},
  };
  for (const auto& c : cases) EXPECT_EQ(reject(c.id, c.feedback), c.expected) << c.what;
  EXPECT_EQ(load(id).status, TeamRunStatus::AwaitingReview);
  EXPECT_EQ(load(id).work_items, a_b_c);
  EXPECT_TRUE(team_event_types().empty());
}

TEST_F(TeamReviewDecisionsTest, RejectingRequeuesTheLastCompletedItemWithTheFeedbackAndReopensTheRun) {
  const std::string id = stored_run(TeamRunStatus::AwaitingReview, a_b_c);
  execute("UPDATE team_runs SET completed_at = '2024-05-01T00:00:03.000Z' WHERE id = ?", id);
  const auto before = load(id);
  // With the run still registered the execution thread cannot start; what
  // the command stored stays for the next start-up to close.
  auto held = register_running_team_run(*state->running_team_runs, id);
  const std::string feedback = "  The login button\tdoes nothing.\r\nPlease fix it. \n";
  EXPECT_EQ(reject(id, feedback), operation_failed);
  remove_running_team_run_handle(*state->running_team_runs, id);

  const auto run = load(id);
  EXPECT_EQ(run.status, TeamRunStatus::Executing);
  EXPECT_EQ(run.final_summary, std::nullopt);
  EXPECT_EQ(run.completed_at, std::nullopt);
  EXPECT_EQ(run.error, std::nullopt);
  EXPECT_EQ(run.revision_round, before.revision_round);
  EXPECT_EQ(run.plan, before.plan);
  EXPECT_EQ(run.integration_worktree_path, before.integration_worktree_path);
  EXPECT_EQ(run.integration_base_commit, before.integration_base_commit);
  ASSERT_EQ(run.work_items.size(), 3U);
  EXPECT_EQ(run.work_items[0], a_b_c[0]);
  EXPECT_EQ(run.work_items[2], a_b_c[2]);
  auto requeued = a_b_c[1];
  requeued.instructions =
      "Do B." + repair_lead_in + "The login button\tdoes nothing.\r\nPlease fix it.";
  requeued.status = TeamWorkItemStatus::Queued;
  requeued.agent_run_id = requeued.started_at = requeued.finished_at = requeued.summary = std::nullopt;
  EXPECT_EQ(run.work_items[1], requeued);
  const json rejected{{"message", feedback}, {"status", "executing"}, {"teamRunId", id}};
  EXPECT_EQ(events_of("team.review.rejected"), std::vector<json>{rejected});
}

TEST(TeamReviewRepair, TheOldInstructionsAreCutToLeaveRoomForTheRepairText) {
  EXPECT_EQ(repair_lead_in.size(), 112U);
  const std::string feedback(88, 'f');  // a repair text of 200 bytes
  const struct {
    const char* what;
    std::string instructions;
    std::string kept;
  } cases[] = {
      {"short instructions", "Add a page.  \n", "Add a page."},
      {"12000 characters", std::string(12000, 'i'), std::string(11800, 'i')},
      {"white space where the cut falls", std::string(11797, 'i') + "   tail", std::string(11797, 'i')},
      {"characters of two bytes count once", std::string(12000, 'i').replace(0, 4, "\xc3\xa9\xc3\xa9"),
       "\xc3\xa9\xc3\xa9" + std::string(11798, 'i')},
      {"only white space", std::string(50, ' '), ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(instructions_with_review_repair(c.instructions, "  " + feedback + "\n"),
              c.kept + repair_lead_in + feedback)
        << c.what;
  }
  EXPECT_EQ(instructions_with_review_repair("Keep.", std::string(12000, 'f')),
            repair_lead_in + std::string(12000, 'f'));
}

}  // namespace
}  // namespace brindlemoor::team_commands::test
