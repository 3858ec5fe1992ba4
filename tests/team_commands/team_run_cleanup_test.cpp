// Cleaning up and removing finished team runs: a run executed by a fake
// codex worker for the worktrees and branches, stored rows for the rest.
#include "team_commands/team_runs/team_run_cleanup.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "agent_worktrees/agent_command_checks.hpp"
#include "team_agents_support.hpp"
#include "team_commands/execution/team_execution.hpp"
#include "team_commands/team_plan_support.hpp"
#include "team_run_rows_support.hpp"

namespace brindlemoor::team_commands::test {
namespace {

using nlohmann::json;
using teams::TeamRunStatus;
namespace fs = std::filesystem;

const json still_alive{{"code", "INVALID_STATE"},
                       {"message", "The agent run is not in a valid state for this operation."}};
const json cleanup_failed{{"code", "OPERATION_FAILED"}, {"message", "The agent operation could not be completed."}};

class TeamRunCleanupTest : public TeamAgentsTest {
 protected:
  TeamRunCleanupTest() { team.members[0].agent = agents::AgentKind::Codex; }

  // A run whose one worker added a file, integrated and then cancelled.
  std::string cancelled_after_review() {
    record_codex(json::array({{{"steps", json::array({{{"writeFile", {"a.txt", "a"}}},
                                                      {{"stdoutFile", codex_turn_transcript().string()}}})}}}));
    teams::TeamRunUpdate update;
    update.status = TeamRunStatus::Executing;
    update.plan = std::optional(plan_of({plan_item("a")}));
    const std::string team_run_id = stored_team_run(db(), team, update);
    auto workspace = runs::resolve_agent_workspace(db(), "w");
    EXPECT_TRUE(workspace);
    execute_and_finish_team_run(*state, team_run_id, *workspace, std::make_shared<std::atomic<bool>>(false));
    EXPECT_EQ(load(team_run_id).status, TeamRunStatus::AwaitingReview);
    fixture.answer("phase_seven_cancel_team_run", {{"runId", team_run_id}});
    return team_run_id;
  }

  teams::TeamRunSummary load(const std::string& team_run_id) {
    auto done = teams::load_team_run_record(db(), team_run_id);
    EXPECT_TRUE(done && *done);
    return done && *done ? **done : teams::TeamRunSummary{};
  }

  std::string branches(const std::string& pattern) {
    return sandbox.setup(repo, "git branch --list '" + pattern + "' --format='%(refname:short)' | tr '\\n' ' '");
  }

  teams::TeamSummary team = planning_team();
};

TEST_F(TeamRunCleanupTest, ALiveRunIsNeitherCleanedUpNorRemoved) {
  for (const auto status : {TeamRunStatus::Planning, TeamRunStatus::Executing, TeamRunStatus::AwaitingReview}) {
    SCOPED_TRACE(teams::team_run_status_text(status));
    const std::string team_run_id = stored_team_run(db(), team, status);
    EXPECT_EQ(fixture.failure("phase_seven_cleanup_team_run", {{"runId", team_run_id}}), still_alive);
    EXPECT_EQ(fixture.failure("phase_seven_remove_team_run", {{"runId", team_run_id}}), still_alive);
  }
  EXPECT_EQ(texts("SELECT CAST(count(*) AS TEXT) FROM team_runs"), std::vector<std::string>{"3"});
}

TEST_F(TeamRunCleanupTest, CleaningUpFreesEveryWorktreeAndBranchAndCanBeRepeated) {
  const std::string team_run_id = cancelled_after_review();
  const auto before = load(team_run_id);
  ASSERT_TRUE(before.integration_worktree_path);
  ASSERT_EQ(before.work_items.size(), 1U);
  const std::string worker_run = *before.work_items[0].agent_run_id;
  const std::string worktree = texts("SELECT worktree_path FROM agent_runs WHERE id = ?", worker_run).at(0);
  const std::string branch = texts("SELECT branch_name FROM agent_runs WHERE id = ?", worker_run).at(0);
  const std::string team_branch = "brindlemoor/team/" + team_run_id.substr(0, 8);
  ASSERT_TRUE(fs::exists(worktree));
  ASSERT_EQ(branches("brindlemoor/*"), branch + " " + team_branch + " ");
  // An agent run left unfinished keeps no clean-up stamp once its worktree is gone.
  execute("UPDATE agent_runs SET status = 'running' WHERE id = ?", worker_run);

  fixture.answer("phase_seven_cleanup_team_run", {{"runId", team_run_id}});
  auto after = load(team_run_id);
  EXPECT_EQ(after.status, TeamRunStatus::Cancelled);
  EXPECT_EQ(after.integration_worktree_path, std::nullopt);
  EXPECT_FALSE(fs::exists(worktree));
  EXPECT_FALSE(fs::exists(*before.integration_worktree_path));
  EXPECT_EQ(branches("brindlemoor/*"), "");
  EXPECT_EQ(texts("SELECT coalesce(cleaned_at, 'none') FROM agent_runs WHERE id = ?", worker_run),
            std::vector<std::string>{"none"});

  // The vanished worktree counts as removed; once finished, the run is stamped.
  execute("UPDATE agent_runs SET status = 'cancelled' WHERE id = ?", worker_run);
  fixture.answer("phase_seven_cleanup_team_run", {{"runId", team_run_id}});
  EXPECT_EQ(texts("SELECT CAST(cleaned_at IS NOT NULL AS TEXT) FROM agent_runs WHERE id = ?", worker_run),
            std::vector<std::string>{"1"});
  fixture.answer("phase_seven_cleanup_team_run", {{"runId", team_run_id}});
}

TEST_F(TeamRunCleanupTest, RemovingARunKeepsItsTasksAndUnlinksItsBoardItems) {
  const std::string team_id = create(create_request())["id"];
  const std::string team_run_id = cancelled_after_review();
  const std::string other_run = stored_team_run(db(), team, TeamRunStatus::Failed);
  execute(
      "INSERT INTO team_board_items (id, team_id, title, column_name, run_id) VALUES "
      "('i1', ?, 'One', 'ready', ?), ('i2', ?, 'Two', 'ready', ?)",
      team_id, team_run_id, team_id, other_run);

  const json snapshot = fixture.answer("phase_seven_remove_team_run", {{"runId", team_run_id}});
  for (const auto& run : snapshot["teamRuns"]) EXPECT_NE(run["id"], team_run_id);
  EXPECT_EQ(texts("SELECT id FROM team_runs"), std::vector<std::string>{other_run});
  EXPECT_EQ(texts("SELECT coalesce(run_id, 'none') FROM team_board_items ORDER BY id"),
            (std::vector<std::string>{"none", other_run}));
  EXPECT_EQ(texts("SELECT CAST(count(*) AS TEXT) FROM agent_runs JOIN tasks ON tasks.id = agent_runs.task_id "
                  "WHERE tasks.team_run_id = ?",
                  team_run_id),
            std::vector<std::string>{"1"});
  EXPECT_EQ(fixture.failure("phase_seven_remove_team_run", {{"runId", team_run_id}}), record_not_found);
}

TEST_F(TeamRunCleanupTest, AnOpenCodeStateFolderThatIsALinkFailsTheCleanUpUntouched) {
  const std::string team_run_id = stored_team_run(db(), team, TeamRunStatus::Cancelled);
  const auto agent_run = stored_agent_run(db(), team_run_id, "cancelled", agents::AgentKind::Opencode);
  const fs::path elsewhere = dir.path() / "elsewhere";
  fs::create_directories(elsewhere);
  std::ofstream(elsewhere / "keep.txt") << "keep";
  fs::create_directories(*state->data_dir / "opencode-runs");
  fs::create_directory_symlink(elsewhere, *state->data_dir / "opencode-runs" / agent_run.id);

  EXPECT_EQ(fixture.failure("phase_seven_cleanup_team_run", {{"runId", team_run_id}}), cleanup_failed);
  EXPECT_EQ(fixture.failure("phase_seven_remove_team_run", {{"runId", team_run_id}}), cleanup_failed);
  EXPECT_TRUE(fs::exists(elsewhere / "keep.txt"));
  EXPECT_EQ(texts("SELECT id FROM team_runs"), std::vector<std::string>{team_run_id});
}

}  // namespace
}  // namespace brindlemoor::team_commands::test
