#include "team_commands/planning/team_planning.hpp"

#include <gtest/gtest.h>

#include <string>

#include "agent_worktrees/agent_command_checks.hpp"
#include "team_commands/team_plan_support.hpp"
#include "team_test_support.hpp"
#include "teams/stored_team_runs.hpp"

namespace brindlemoor::team_commands::test {
namespace {

const std::string skill_id = "9b2c6c3e-6a1f-4a4e-9d3e-2f1c8b7a6d5e";

// Planning runs of a team whose orchestrator knows one skill. The workspace
// is no repository, so an orchestrator that gets as far as its launch fails
// there.
class TeamPlanningTest : public TeamCommandsTest {
 protected:
  TeamPlanningTest() {
    team.members[0].skill_ids = {skill_id};
    execute(
        "INSERT INTO skills (id, slug, name, current_version_id, enabled, created_at, updated_at) "
        "VALUES (?, 'big', 'Big', 'v1', 1, 't', 't')",
        skill_id);
    execute(
        "INSERT INTO skill_versions (id, skill_id, version, content_digest, skill_markdown, created_at) "
        "VALUES ('v1', ?, 1, 'd', ?, 't')",
        skill_id, std::string(17000, 's'));
  }

  // Runs a new run's planning loop to its end, as its thread would.
  teams::TeamRunSummary plan(std::optional<std::string> feedback = std::nullopt,
                             teams::TeamRunStatus status = teams::TeamRunStatus::Planning) {
    auto run = teams::insert_team_run(db(), "Add a login page.", team, "w");
    EXPECT_TRUE(run);
    execute("UPDATE team_runs SET status = ? WHERE id = ?", std::string(teams::team_run_status_text(status)), run->id);
    auto workspace = runs::resolve_agent_workspace(db(), "w");
    EXPECT_TRUE(workspace);
    auto cancel = register_running_team_run(*state->running_team_runs, run->id);
    run_team_planning_loop(TeamPlanningJob{*state, run->id, *workspace, std::move(feedback), cancel});
    EXPECT_EQ(state->running_team_runs->size(), 0U);
    auto done = teams::load_team_run_record(db(), run->id);
    EXPECT_TRUE(done && *done);
    return done && *done ? **done : teams::TeamRunSummary{};
  }

  std::vector<std::string> task_prompts() { return texts("SELECT prompt FROM tasks ORDER BY created_at"); }

  teams::TeamSummary team = planning_team();
};

TEST_F(TeamPlanningTest, ARevisionOfARunWithoutAPlanFailsBeforeAnyAgent) {
  const auto run = plan("Split the work.");
  EXPECT_EQ(run.status, teams::TeamRunStatus::Failed);
  EXPECT_EQ(run.error, "The team orchestrator could not produce a valid plan.");
  EXPECT_TRUE(run.completed_at);
  EXPECT_TRUE(task_prompts().empty());
  EXPECT_TRUE(texts("SELECT type FROM events WHERE type LIKE 'team.%'").empty());
}

TEST_F(TeamPlanningTest, SkillsTooLargeForThePromptStartNoAgent) {
  const auto run = plan();
  EXPECT_EQ(run.status, teams::TeamRunStatus::Failed);
  EXPECT_EQ(run.error,
            "The team instructions and selected skills are too large to launch together. Select fewer skills or "
            "shorten their instructions.");
  EXPECT_TRUE(task_prompts().empty());
}

TEST_F(TeamPlanningTest, AnOrchestratorThatCannotLaunchFailsTheRunWithItsTurnRecorded) {
  execute("UPDATE skills SET enabled = 0");
  const auto run = plan();
  EXPECT_EQ(run.status, teams::TeamRunStatus::Failed);
  EXPECT_EQ(run.error, "The team orchestrator did not complete successfully. Review its output and retry.");
  ASSERT_TRUE(run.orchestrator_agent_run_id);
  const auto prompts = task_prompts();
  ASSERT_EQ(prompts.size(), 1U);
  EXPECT_TRUE(prompts[0].starts_with("You are the fixed team orchestrator."));
  EXPECT_EQ(prompts[0].find("<brindlemoor-skill"), std::string::npos);
  EXPECT_EQ(texts("SELECT team_run_id FROM tasks"), std::vector<std::string>{run.id});
}

TEST_F(TeamPlanningTest, ARunNoLongerPlanningIsLeftAlone) {
  const auto run = plan(std::nullopt, teams::TeamRunStatus::Cancelled);
  EXPECT_EQ(run.status, teams::TeamRunStatus::Cancelled);
  EXPECT_EQ(run.error, std::nullopt);
  EXPECT_TRUE(task_prompts().empty());
}

}  // namespace
}  // namespace brindlemoor::team_commands::test
