#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <future>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "agent_worktrees/agent_command_checks.hpp"
#include "git/checkpoints/checkpoints.hpp"
#include "git/git_test_support.hpp"
#include "support/random/uuid.hpp"
#include "team_test_support.hpp"
#include "teams/stored_team_runs.hpp"
#include "teams/team_run_rows.hpp"

namespace brindlemoor::team_commands::test {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using testing::read_file;
using testing::write_file;

const json invalid_state{{"code", "INVALID_STATE"},
                         {"message", "The agent run is not in a valid state for this operation."}};

// The workspace "w" on a repository, and a ready team run whose integration
// worktree started at the repository's commit and changed, removed and
// added a file.
class TeamRunApplyTest : public TeamCommandsTest {
 protected:
  TeamRunApplyTest() {
    sandbox.setup(repo, "printf 'one\\n' > a.txt && printf 'two\\n' > b.txt && git add . && git commit -qm files");
    base = sandbox.setup(repo, "git rev-parse HEAD");
    sandbox.setup(repo, "git worktree add -q -b brindlemoor/team/5e0b8a4c '" + integration.string() + "' " + base);
    sandbox.setup(integration, "printf 'changed\\n' > a.txt && rm b.txt && printf 'new\\n' > c.txt");
    execute("UPDATE workspaces SET path = ? WHERE id = 'w'", repo.string());
    execute(
        "INSERT INTO team_runs (id, team_id, workspace_id, prompt, status, team_snapshot_json, "
        "integration_worktree_path, integration_base_commit, created_at, updated_at) "
        "VALUES (?, 't', 'w', 'Go', 'ready-to-apply', ?, ?, ?, '2024-05-01T00:00:00.000Z', "
        "'2024-05-01T00:00:00.000Z')",
        run_id, teams::test::frozen_team_json, integration.string(), base);
  }

  json apply(const std::string& id) { return fixture.call_request("phase_seven_apply_team_run", {{"runId", id}}).value(); }
  teams::TeamRunSummary run() { return teams::load_team_run_record(db(), run_id).value().value(); }
  std::vector<git::GitCheckpoint> checkpoints() {
    auto workspace = runs::resolve_agent_workspace(db(), "w");
    EXPECT_TRUE(workspace);
    return git::list_git_checkpoints(*workspace, platform::CancelFlag{}).value_or(std::vector<git::GitCheckpoint>{});
  }
  std::vector<std::string> applied_events() {
    return texts("SELECT source || '|' || summary || '|' || payload_json FROM events WHERE type = 'team.run.applied'");
  }

  testing::GitSandbox sandbox;
  fs::path repo = sandbox.repository("repo");
  fs::path integration = sandbox.root() / "worktrees" / "team";
  std::string base;
  const std::string run_id = "5e0b8a4c-1f2d-4e3b-8a9c-0d1e2f3a4b5c";
};

// Two applies sent together: the second starts once the first completed the
// run, and is refused before it makes a checkpoint of its own.
TEST_F(TeamRunApplyTest, TwoAppliesAtOnceApplyOnceBehindOneCheckpoint) {
  std::vector<std::future<testing::Reply>> sent;
  for (int i = 0; i < 2; ++i) {
    sent.push_back(fixture.send("phase_seven_apply_team_run", {{"request", {{"runId", run_id}}}}));
  }
  std::vector<json> refusals;
  for (auto& reply : sent) {
    ASSERT_EQ(reply.wait_for(std::chrono::minutes(2)), std::future_status::ready);
    const auto answered = reply.get();
    if (!answered.answer.ok) refusals.push_back(answered.value());
  }
  EXPECT_EQ(refusals, std::vector<json>{invalid_state});
  EXPECT_EQ(checkpoints().size(), 1U);
  EXPECT_EQ(run().status, teams::TeamRunStatus::Completed);
}

TEST_F(TeamRunApplyTest, AReadyRunIsBroughtIntoTheWorkspaceBehindACheckpointAndCompleted) {
  const json answer = apply(run_id);
  ASSERT_TRUE(answer.contains("snapshot")) << answer.dump();
  EXPECT_EQ(answer["conflicts"], json::array());
  EXPECT_EQ(answer["outcome"], "applied");
  EXPECT_TRUE(answer["snapshot"].contains("agents"));
  EXPECT_EQ(read_file(repo / "a.txt"), "changed\n");
  EXPECT_FALSE(fs::exists(repo / "b.txt"));
  EXPECT_EQ(read_file(repo / "c.txt"), "new\n");
  EXPECT_EQ(sandbox.setup(repo, "git diff --cached --name-only"), "");

  const teams::TeamRunSummary applied = run();
  EXPECT_EQ(applied.status, teams::TeamRunStatus::Completed);
  ASSERT_TRUE(applied.completed_at);
  EXPECT_EQ(answer["snapshot"]["teamRuns"][0]["completedAt"], *applied.completed_at);
  const auto made = checkpoints();
  ASSERT_EQ(made.size(), 1u);
  EXPECT_EQ(made[0].label, "Before applying team run 5e0b8a4c");
  EXPECT_EQ(made[0].reason, git::CheckpointReason::pre_apply);
  EXPECT_EQ(applied_events(),
            std::vector<std::string>{R"(team|Agent swarm changes applied|{"files":[],"status":"applied","teamRunId":"5e0b8a4c-1f2d-4e3b-8a9c-0d1e2f3a4b5c"})"});
  EXPECT_EQ(apply(run_id), invalid_state);
}

TEST_F(TeamRunApplyTest, ConflictsLeaveTheWorkspaceAndTheRunAsTheyWere) {
  write_file(repo / "a.txt", "the user's own\n");
  const json answer = apply(run_id);
  EXPECT_EQ(answer["conflicts"], json::array({"a.txt"}));
  EXPECT_EQ(answer["outcome"], "conflicts");
  EXPECT_EQ(read_file(repo / "a.txt"), "the user's own\n");
  EXPECT_EQ(read_file(repo / "b.txt"), "two\n");
  EXPECT_FALSE(fs::exists(repo / "c.txt"));
  EXPECT_EQ(run().status, teams::TeamRunStatus::ReadyToApply);
  EXPECT_EQ(checkpoints().size(), 1u);
  EXPECT_EQ(applied_events(),
            std::vector<std::string>{R"(team|Agent swarm changes applied|{"files":["a.txt"],"status":"conflicts","teamRunId":"5e0b8a4c-1f2d-4e3b-8a9c-0d1e2f3a4b5c"})"});
}

TEST_F(TeamRunApplyTest, OnlyAReadyRunWithItsIntegrationIsApplied) {
  EXPECT_EQ(apply("abc"), invalid_request);
  EXPECT_EQ(apply(support::new_uuid_text()), record_not_found);
  execute("UPDATE team_runs SET status = 'awaiting-review'");
  EXPECT_EQ(apply(run_id), invalid_state);
  execute("UPDATE team_runs SET status = 'ready-to-apply', integration_base_commit = NULL");
  EXPECT_EQ(apply(run_id), invalid_state);
  EXPECT_TRUE(checkpoints().empty());
  EXPECT_EQ(read_file(repo / "a.txt"), "one\n");
}

TEST_F(TeamCommandsTest, ARecentRunThatDoesNotReadFailsTheAnswerButNotTheChange) {
  const json operation_failed{{"code", "OPERATION_FAILED"}, {"message", "The agent operation could not be completed."}};
  for (const char* status : {"Planning", "queued"}) {
    sql("DELETE FROM team_runs; DELETE FROM teams;");
    execute(
        "INSERT INTO team_runs (id, team_id, workspace_id, prompt, status, team_snapshot_json, created_at, "
        "updated_at) VALUES ('r', 't', 'w', 'Go', ?, ?, 'c', 'u')",
        status, teams::test::frozen_team_json);
    EXPECT_EQ(fixture.failure("phase_seven_create_team", create_request()), operation_failed) << status;
    EXPECT_EQ(texts("SELECT name FROM teams"), std::vector<std::string>{"Alpha"}) << status;
  }
}

}  // namespace
}  // namespace brindlemoor::team_commands::test
