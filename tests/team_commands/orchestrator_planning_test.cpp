// A planning run whose codex orchestrator really runs, answering per turn
// from the recording the test writes.
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include <nlohmann/json.hpp>

#include "agent_worktrees/agent_command_checks.hpp"
#include "team_agents_support.hpp"
#include "team_commands/planning/team_planning.hpp"
#include "team_commands/team_plan_support.hpp"
#include "teams/stored_team_runs.hpp"

namespace brindlemoor::team_commands::test {
namespace {

using nlohmann::json;

const std::string repair_lead =
    "The previous planning draft was rejected by Brindlemoor validation.\n"
    "The previous plan used an invalid assigneeMemberId.";

teams::TeamPlan two_item_plan(const std::string& assignee = worker_id) {
  return plan_of({plan_item("a", {}, assignee), plan_item("b", {"a"})});
}

std::string plan_text(const teams::TeamPlan& plan) { return teams::serialize_team_plan(plan).dump(); }

class OrchestratorPlanningTest : public TeamAgentsTest {
 protected:
  OrchestratorPlanningTest() { team.members[0].agent = agents::AgentKind::Codex; }

  // Runs a new run's planning loop to its end, as its thread would.
  teams::TeamRunSummary plan() {
    auto run = teams::insert_team_run(db(), "Add a login page.", team, "w");
    EXPECT_TRUE(run);
    auto workspace = runs::resolve_agent_workspace(db(), "w");
    EXPECT_TRUE(workspace);
    auto cancel = register_running_team_run(*state->running_team_runs, run->id);
    run_team_planning_loop(TeamPlanningJob{*state, run->id, *workspace, std::nullopt, cancel});
    auto done = teams::load_team_run_record(db(), run->id);
    EXPECT_TRUE(done && *done);
    return done && *done ? **done : teams::TeamRunSummary{};
  }

  // The prompt codex was given on each start: its last argument.
  std::vector<std::string> codex_prompts() {
    std::vector<std::string> prompts;
    for (const auto& argv : agent_starts()) prompts.push_back(argv.back().get<std::string>());
    return prompts;
  }

  teams::TeamSummary team = planning_team();
};

TEST_F(OrchestratorPlanningTest, AFencedPlanAmongProseAwaitsApproval) {
  const std::string answer = "Here is the plan.\n```json\n" + plan_text(two_item_plan()) + "\n```\nGood luck.\n";
  record_codex(json::array({{{"steps", codex_answer_steps(answer)}}}));
  const auto run = plan();

  EXPECT_EQ(run.status, teams::TeamRunStatus::AwaitingApproval);
  EXPECT_EQ(run.error, std::nullopt);
  EXPECT_EQ(run.completed_at, std::nullopt);
  EXPECT_EQ(texts("SELECT plan_json FROM team_runs"), std::vector<std::string>{plan_text(two_item_plan())});
  const json ready{{"status", "awaiting-approval"}, {"workItemCount", 2}, {"teamRunId", run.id}};
  EXPECT_EQ(events_of("team.plan.ready"), std::vector<json>{ready});
  EXPECT_TRUE(events_of("team.plan.ready")[0]["workItemCount"].is_number());

  const auto prompts = texts("SELECT prompt FROM tasks WHERE team_run_id = ?", run.id);
  ASSERT_EQ(prompts.size(), 1U);
  EXPECT_TRUE(prompts[0].starts_with("You are the fixed team orchestrator."));
  EXPECT_EQ(prompts[0].find("<brindlemoor-skill"), std::string::npos);
  EXPECT_EQ(codex_prompts(), prompts);
  ASSERT_TRUE(run.orchestrator_agent_run_id);
  EXPECT_EQ(texts("SELECT CAST(count(*) AS TEXT) FROM run_output WHERE run_id = ? AND text = ?",
                  *run.orchestrator_agent_run_id, answer),
            std::vector<std::string>{"1"});
  EXPECT_EQ(state->running_team_runs->size(), 0U);
}

// Claude Code writes no final-output file: its plan is in its result's text.
TEST_F(OrchestratorPlanningTest, ClaudeCodesFencedPlanInItsResultAwaitsApproval) {
  team.members[0].agent = agents::AgentKind::Claude;
  const std::string fenced = "Here is the plan.\n```json\n" + plan_text(two_item_plan()) + "\n```\nGood luck.";
  const json result{{"type", "result"}, {"subtype", "success"}, {"is_error", false}, {"result", fenced}};
  std::ofstream(dir / "recording.json")
      << json{{"claude", json::array({json{{"stdout", result.dump() + "\n"}}})}}.dump();
  const auto run = plan();

  EXPECT_EQ(run.status, teams::TeamRunStatus::AwaitingApproval);
  EXPECT_EQ(run.error, std::nullopt);
  EXPECT_EQ(run.plan, two_item_plan());
  EXPECT_EQ(agent_starts().size(), 1U);
}

TEST_F(OrchestratorPlanningTest, ARejectedAnswerGetsOneResumedRepairTurn) {
  const struct {
    const char* what;
    teams::TeamPlan repaired;
    teams::TeamRunStatus status;
    std::optional<std::string> error;
  } cases[] = {
      {"a valid repair", two_item_plan(), teams::TeamRunStatus::AwaitingApproval, std::nullopt},
      {"an empty repair", plan_of({}), teams::TeamRunStatus::Failed,
       "The orchestrator returned an empty draft after automatic repair. A runnable plan needs at least one bounded "
       "investigation or implementation item."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove(dir / "agents.jsonl");
    execute("DELETE FROM events");
    record_codex(json::array({
        {{"whenText", {"The previous planning draft was rejected"}},
         {"steps", codex_answer_steps(plan_text(c.repaired))}},
        {{"steps", codex_answer_steps(plan_text(two_item_plan(orchestrator_id)))}},
    }));
    const auto run = plan();
    EXPECT_EQ(run.status, c.status);
    EXPECT_EQ(run.error, c.error);
    EXPECT_EQ(run.completed_at.has_value(), c.error.has_value());
    if (!c.error) {
      EXPECT_EQ(run.plan, c.repaired);
    }

    const auto starts = agent_starts();
    ASSERT_EQ(starts.size(), 2U);
    EXPECT_NE(std::ranges::find(starts[1], "resume"), starts[1].end()) << starts[1];
    EXPECT_TRUE(starts[1].back().get<std::string>().starts_with(repair_lead)) << starts[1].back();
    EXPECT_EQ(texts("SELECT CAST(count(*) AS TEXT) FROM agent_runs JOIN tasks ON tasks.id = agent_runs.task_id "
                    "WHERE tasks.team_run_id = ?",
                    run.id),
              std::vector<std::string>{"1"});
    EXPECT_EQ(texts("SELECT type FROM events WHERE type LIKE 'team.%'").size(), c.error ? 0U : 1U);
  }
}

TEST_F(OrchestratorPlanningTest, AnOrchestratorThatFailsOrWritesFilesProducesNoPlan) {
  const std::string valid = plan_text(two_item_plan());
  json writer = codex_answer_steps(valid);
  writer.push_back({{"writeFile", {"notes.md", "A plan.\n"}}});
  json failing = codex_answer_steps(valid);
  failing.push_back({{"exit", 1}});
  const struct {
    const char* what;
    json steps;
    std::string error;
  } cases[] = {
      {"a file written in its worktree", writer, "The team orchestrator could not produce a valid plan."},
      {"exit code 1", failing, "The team orchestrator did not complete successfully. Review its output and retry."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    record_codex(json::array({{{"steps", c.steps}}}));
    const auto run = plan();
    EXPECT_EQ(run.status, teams::TeamRunStatus::Failed);
    EXPECT_EQ(run.error, c.error);
    EXPECT_EQ(run.plan, std::nullopt);
    EXPECT_TRUE(run.completed_at);
  }
  EXPECT_TRUE(texts("SELECT type FROM events WHERE type LIKE 'team.%'").empty());
}

}  // namespace
}  // namespace brindlemoor::team_commands::test
