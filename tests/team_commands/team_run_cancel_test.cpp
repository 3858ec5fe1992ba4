// Cancelling a team run: stored runs with their agent runs for the states,
// and fake codex workers for a run whose workers are at work.
#include "team_commands/team_runs/team_run_cancel.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "fixtures/eventually.hpp"
#include "team_agents_support.hpp"
#include "team_commands/execution/team_execution.hpp"
#include "team_commands/team_plan_support.hpp"
#include "team_run_rows_support.hpp"

namespace brindlemoor::team_commands::test {
namespace {

using nlohmann::json;
using teams::TeamRunStatus;

// The run as the command's answer shows it.
json answered_run(const json& snapshot, const std::string& team_run_id) {
  for (const auto& run : snapshot["teamRuns"]) {
    if (run["id"] == team_run_id) return run;
  }
  ADD_FAILURE() << "no team run " << team_run_id << " in the answer";
  return {};
}

class TeamRunCancelTest : public TeamAgentsTest {
 protected:
  TeamRunCancelTest() { team.members[0].agent = agents::AgentKind::Codex; }
  ~TeamRunCancelTest() override {
    EXPECT_TRUE(brindlemoor::testing::eventually([&] { return state->running_team_runs->size() == 0; }));
  }

  std::string status_of_agent_run(const std::string& id) {
    return texts("SELECT status FROM agent_runs WHERE id = ?", id).at(0);
  }

  teams::TeamSummary team = planning_team();
};

TEST_F(TeamRunCancelTest, AFinishedRunIsLeftAsItIs) {
  for (const auto status : {TeamRunStatus::Completed, TeamRunStatus::Failed, TeamRunStatus::Cancelled}) {
    SCOPED_TRACE(teams::team_run_status_text(status));
    const std::string team_run_id = stored_team_run(db(), team, status);
    const auto agent_run = stored_agent_run(db(), team_run_id, "running");
    const auto before = texts("SELECT status || updated_at FROM team_runs WHERE id = ?", team_run_id);
    fixture.answer("phase_seven_cancel_team_run", {{"runId", team_run_id}});
    EXPECT_EQ(texts("SELECT status || updated_at FROM team_runs WHERE id = ?", team_run_id), before);
    EXPECT_EQ(status_of_agent_run(agent_run.id), "running");
  }
  EXPECT_TRUE(events_of("team.run.cancelled").empty());
}

TEST_F(TeamRunCancelTest, ALiveRunIsCancelledWithEveryTaskItCreatedHoweverOld) {
  teams::TeamRunUpdate update;
  update.status = TeamRunStatus::AwaitingApproval;
  update.error = std::optional<std::string>("An earlier failure.");
  const std::string team_run_id = stored_team_run(db(), team, update);
  const auto oldest = stored_agent_run(db(), team_run_id, "running");
  execute("UPDATE tasks SET created_at = '2000-01-01T00:00:00.000Z' WHERE id = ?", oldest.task_id);
  // Newer than the run's first task: 500 tasks of the workspace's own.
  execute(
      "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 500) "
      "INSERT INTO tasks (id, workspace_id, team_run_id, prompt, status, created_at, updated_at) "
      "SELECT 'other-' || i, 'w', NULL, 'Other.', 'running', '2020-01-01T00:00:00.000Z', '2020-01-01T00:00:00.000Z' "
      "FROM n");
  const auto queued = stored_agent_run(db(), team_run_id, "queued");
  const auto completed =
      runs::insert_agent_run(db(), queued.task_id, agents::AgentKind::Codex, std::nullopt, std::nullopt, std::nullopt);
  ASSERT_TRUE(completed);
  execute("UPDATE agent_runs SET status = 'completed' WHERE id = ?", completed->id);
  auto flag = register_running_team_run(*state->running_team_runs, team_run_id);

  const json snapshot = fixture.answer("phase_seven_cancel_team_run", {{"runId", team_run_id}});
  const json run = answered_run(snapshot, team_run_id);
  EXPECT_EQ(run["status"], "cancelled");
  EXPECT_TRUE(run["completedAt"].is_string());
  EXPECT_TRUE(run["error"].is_null());
  EXPECT_TRUE(flag->load());
  EXPECT_EQ(status_of_agent_run(oldest.id), "cancelled");
  EXPECT_EQ(status_of_agent_run(queued.id), "cancelled");
  EXPECT_EQ(status_of_agent_run(completed->id), "completed");
  EXPECT_EQ(texts("SELECT DISTINCT status FROM tasks WHERE team_run_id = ?", team_run_id),
            std::vector<std::string>{"cancelled"});
  EXPECT_EQ(texts("SELECT DISTINCT status FROM tasks WHERE team_run_id IS NULL"), std::vector<std::string>{"running"});
  EXPECT_EQ(events_of("team.run.cancelled"),
            (std::vector<json>{{{"status", "cancelled"}, {"teamRunId", team_run_id}}}));
  remove_running_team_run_handle(*state->running_team_runs, team_run_id);
}

TEST_F(TeamRunCancelTest, AWorkingRunsAgentsAndQueuedItemsStop) {
  // The worker waits for a line it never gets.
  record_codex(json::array({{{"steps", json::array({{{"readLine", true}}})}}}));
  teams::TeamRunUpdate update;
  update.status = TeamRunStatus::Executing;
  update.plan = std::optional(plan_of({plan_item("a"), plan_item("b", {"a"})}));
  const std::string team_run_id = stored_team_run(db(), team, update);
  auto workspace = runs::resolve_agent_workspace(db(), "w");
  ASSERT_TRUE(workspace);
  ASSERT_EQ(start_team_run_execution_thread(*state, team_run_id, *workspace), TeamThreadStart::Started);
  std::string worker_run;
  ASSERT_TRUE(brindlemoor::testing::eventually([&] {
    const auto running = texts(
        "SELECT agent_runs.id FROM agent_runs JOIN tasks ON tasks.id = agent_runs.task_id "
        "WHERE tasks.team_run_id = ? AND agent_runs.status = 'running'",
        team_run_id);
    if (!running.empty()) worker_run = running[0];
    return !running.empty();
  }));

  const json snapshot = fixture.answer("phase_seven_cancel_team_run", {{"runId", team_run_id}});
  EXPECT_EQ(answered_run(snapshot, team_run_id)["status"], "cancelled");
  EXPECT_EQ(status_of_agent_run(worker_run), "cancelled");
  // The worker waited for input for good: only a stopped terminal lets it go.
  EXPECT_TRUE(brindlemoor::testing::eventually(
      [&] { return !terminals::terminal_session_instance(*state->terminals, worker_run).has_value(); }));

  ASSERT_TRUE(brindlemoor::testing::eventually([&] { return state->running_team_runs->size() == 0; }));
  auto run = teams::load_team_run_record(db(), team_run_id);
  ASSERT_TRUE(run && *run);
  EXPECT_EQ((*run)->status, TeamRunStatus::Cancelled);
  ASSERT_EQ((*run)->work_items.size(), 2U);
  EXPECT_EQ((*run)->work_items[0].status, teams::TeamWorkItemStatus::Cancelled);
  EXPECT_EQ((*run)->work_items[1].status, teams::TeamWorkItemStatus::Cancelled);
}

}  // namespace
}  // namespace brindlemoor::team_commands::test
