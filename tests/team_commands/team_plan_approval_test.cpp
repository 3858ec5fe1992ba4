// Approving a team run's plan as the front end does, its workers being fake
// codex programs that add one file each.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "agent_worktrees/agent_command_checks.hpp"
#include "team_agents_support.hpp"
#include "team_commands/planning/team_planning.hpp"
#include "team_commands/team_plan_support.hpp"
#include "team_result_support.hpp"
#include "teams/stored_team_runs.hpp"

namespace brindlemoor::team_commands::test {
namespace {

using nlohmann::json;
using teams::TeamRunStatus;

const json not_approvable{{"code", "INVALID_STATE"},
                          {"message", "The agent run is not in a valid state for this operation."}};

class TeamPlanApprovalTest : public TeamAgentsTest {
 protected:
  TeamPlanApprovalTest() {
    team.members[0].agent = agents::AgentKind::Codex;
    std::ofstream(dir / "recording.json") << json{{"codex", json::array({{{"writeFile", {"a.txt", "a"}}}})}}.dump();
  }
  ~TeamPlanApprovalTest() override {
    // The execution thread holds the state's handles until its run ends.
    while (state->running_team_runs->size() != 0) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }

  std::string stored_run(TeamRunStatus status, std::optional<teams::TeamPlan> plan = plan_of({plan_item("a")})) {
    auto run = teams::insert_team_run(db(), "Add a file.", team, "w");
    EXPECT_TRUE(run);
    teams::TeamRunUpdate update;
    update.status = status;
    update.plan = std::optional(std::move(plan));
    update.error = std::optional<std::string>("An earlier failure.");
    EXPECT_TRUE(teams::update_team_run_record(db(), run->id, update));
    return run->id;
  }

  teams::TeamRunSummary load(const std::string& run_id) {
    auto done = teams::load_team_run_record(db(), run_id);
    EXPECT_TRUE(done && *done);
    return done && *done ? **done : teams::TeamRunSummary{};
  }

  static json request(const std::string& run_id, json plan = nullptr) {
    return json{{"plan", std::move(plan)}, {"runId", run_id}};
  }

  teams::TeamSummary team = planning_team(2);
};

TEST_F(TeamPlanApprovalTest, RefusalsLeaveTheRunAsItWas) {
  EXPECT_EQ(fixture.failure("phase_seven_approve_team_plan", request("abc")), invalid_request);
  for (const auto status : {TeamRunStatus::Executing, TeamRunStatus::Blocked, TeamRunStatus::AwaitingReview}) {
    const std::string run_id = stored_run(status);
    EXPECT_EQ(fixture.failure("phase_seven_approve_team_plan", request(run_id)), not_approvable)
        << teams::team_run_status_text(status);
  }

  const std::string run_id = stored_run(TeamRunStatus::AwaitingApproval);
  const struct {
    const char* what;
    teams::TeamPlan plan;
  } refused[] = {
      {"a worker the frozen team has disabled", plan_of({plan_item("a", {}, disabled_id)})},
      {"a dependency cycle", plan_of({plan_item("a", {"b"}), plan_item("b", {"a"})})},
      {"more items than the frozen team allows", plan_of_size(3)},
  };
  for (const auto& c : refused) {
    EXPECT_EQ(fixture.failure("phase_seven_approve_team_plan", request(run_id, teams::serialize_team_plan(c.plan))),
              invalid_request)
        << c.what;
  }
  json without_hints = teams::serialize_team_plan(plan_of({plan_item("b")}));
  without_hints["items"][0].erase("fileHints");
  const auto reply = fixture.call_request("phase_seven_approve_team_plan", request(run_id, without_hints));
  EXPECT_TRUE(reply.plain_failure().starts_with(
      "invalid args `request` for command `phase_seven_approve_team_plan`: "))
      << reply.value();

  const auto run = load(run_id);
  EXPECT_EQ(run.status, TeamRunStatus::AwaitingApproval);
  EXPECT_EQ(run.plan, plan_of({plan_item("a")}));
  EXPECT_TRUE(texts("SELECT type FROM events WHERE type LIKE 'team.%'").empty());
}

TEST_F(TeamPlanApprovalTest, ApprovingTheStoredPlanStartsItsExecution) {
  const std::string run_id = stored_run(TeamRunStatus::AwaitingApproval);
  const json snapshot = fixture.answer("phase_seven_approve_team_plan", request(run_id));
  ASSERT_TRUE(snapshot.contains("teamRuns")) << snapshot;
  EXPECT_EQ(snapshot["teamRuns"][0]["error"], nullptr);
  while (state->running_team_runs->size() != 0) std::this_thread::sleep_for(std::chrono::milliseconds(20));

  const auto run = load(run_id);
  EXPECT_EQ(run.status, TeamRunStatus::AwaitingReview);
  EXPECT_EQ(run.plan, plan_of({plan_item("a")}));
  const json approved{{"status", "executing"}, {"teamRunId", run_id}};
  EXPECT_EQ(events_of("team.plan.approved"), std::vector<json>{approved});
  const json started{{"status", "executing"}, {"workItemCount", 1}, {"teamRunId", run_id}};
  EXPECT_EQ(events_of("team.execution.started"), std::vector<json>{started});
}

TEST_F(TeamPlanApprovalTest, ApprovingWhileThePlanningThreadRunsStoresTheRunExecutingAndFails) {
  const std::string run_id = stored_run(TeamRunStatus::Planning, std::nullopt);
  auto cancel = register_running_team_run(*state->running_team_runs, run_id);
  const auto edited = plan_of({plan_item("a")});
  EXPECT_EQ(fixture.failure("phase_seven_approve_team_plan", request(run_id, teams::serialize_team_plan(edited))),
            (json{{"code", "OPERATION_FAILED"}, {"message", "The agent operation could not be completed."}}));
  EXPECT_EQ(load(run_id).status, TeamRunStatus::Executing);

  // The planning thread then finds the run moved on and stores nothing.
  auto workspace = runs::resolve_agent_workspace(db(), "w");
  ASSERT_TRUE(workspace);
  run_team_planning_loop(TeamPlanningJob{*state, run_id, *workspace, std::nullopt, cancel});
  const auto run = load(run_id);
  EXPECT_EQ(run.status, TeamRunStatus::Executing);
  EXPECT_EQ(run.plan, edited);
  EXPECT_EQ(run.error, std::nullopt);
}

TEST_F(TeamPlanApprovalTest, AnExecutionThatDoesNotStartLeavesTheRunFailedWithWhy) {
  // The run's planning thread stores only while the run plans, so it would
  // never carry the approved run on.
  const std::string busy_id = stored_run(TeamRunStatus::Planning, std::nullopt);
  ASSERT_TRUE(state->running_team_runs->try_add(busy_id, planning_thread_name));
  EXPECT_EQ(fixture.failure("phase_seven_approve_team_plan",
                            request(busy_id, teams::serialize_team_plan(plan_of({plan_item("a")})))),
            operation_failed);
  remove_running_team_run_handle(*state->running_team_runs, busy_id);

  // After the exit's cancel no thread starts at all.
  const std::string late_id = stored_run(TeamRunStatus::AwaitingApproval);
  state->running_team_runs->cancel_all();
  EXPECT_EQ(fixture.failure("phase_seven_approve_team_plan", request(late_id)), operation_failed);

  const struct {
    const std::string& id;
    const char* why;
  } failed[] = {
      {busy_id, "The team run was still busy with its planning, so its execution did not start."},
      {late_id, "The team run's execution could not be started."},
  };
  std::vector<json> failed_events;
  for (const auto& f : failed) {
    const auto run = load(f.id);
    EXPECT_EQ(run.status, TeamRunStatus::Failed) << f.why;
    EXPECT_EQ(run.error, f.why);
    EXPECT_EQ(run.plan, plan_of({plan_item("a")})) << f.why;
    EXPECT_TRUE(run.completed_at.has_value()) << f.why;
    failed_events.push_back({{"status", "failed"}, {"teamRunId", f.id}});
  }
  EXPECT_EQ(events_of("team.run.failed"), failed_events);
}

}  // namespace
}  // namespace brindlemoor::team_commands::test
