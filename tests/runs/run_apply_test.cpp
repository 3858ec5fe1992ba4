#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "agent_run_test_support.hpp"
#include "agent_worktrees/agent_command_checks.hpp"
#include "git/checkpoints/checkpoints.hpp"
#include "git/worktrees/interrupted_creations.hpp"
#include "run_worktree_commands_fixture.hpp"
#include "runs/lifecycle/run_apply.hpp"
#include "runs/store/run_creation_checks.hpp"
#include "storage/space_and_recovery/creation_journal.hpp"

namespace brindlemoor::runs {
namespace {

using nlohmann::json;

const json verification_required{{"code", "VERIFICATION_REQUIRED"},
                                 {"message", "Current passing Kilnmark evidence is required before apply."}};

// The completed run of the fixture, applied into the workspace "w" on the
// fixture's repository. The run and the workspace both start from the base
// commit (README.md, src/App.TSX, empty.txt, gone.txt).
class RunApplyTest : public test::RunWorktreeCommandsTest {
 protected:
  void SetUp() override {
    RunWorktreeCommandsTest::SetUp();
    execute("UPDATE workspaces SET path = ? WHERE id = 'w'", repo.string());
  }

  void verify(std::string_view status) {
    execute(
        "INSERT OR REPLACE INTO kilnmark_verifications (run_id, status, fingerprint, started_at, finished_at) "
        "VALUES (?, ?, 'f', '2026-01-01T00:00:00.000Z', '2026-01-01T00:00:01.000Z')",
        run.id, status);
  }

  json apply(json request) {
    request["runId"] = run.id;
    return call("phase_seven_apply_agent_run", request);
  }

  // The labels of the workspace's "pre-apply" checkpoints.
  std::vector<std::string> pre_apply_labels() {
    auto workspace = resolve_agent_workspace(db(), "w");
    EXPECT_TRUE(workspace);
    auto listed = git::list_git_checkpoints(*workspace, platform::CancelFlag{});
    EXPECT_TRUE(listed);
    std::vector<std::string> labels;
    for (const auto& checkpoint : *listed) {
      if (checkpoint.reason == git::CheckpointReason::pre_apply) labels.push_back(checkpoint.label);
    }
    return labels;
  }
  std::string expected_label() const { return "Before applying agent run " + run.id.substr(0, 8); }

  std::string applied_at() {
    return text_of("SELECT COALESCE(applied_at, 'null') FROM agent_runs WHERE id = ?", run.id);
  }

  // The payloads of the black box's "agent.run.applied" events, oldest first.
  std::vector<json> applied_events() {
    auto locked = storage::lock_database(db());
    auto rows = locked->connection().prepare(
        "SELECT payload_json FROM events WHERE type = 'agent.run.applied' ORDER BY sequence");
    const auto texts = rows->texts();
    std::vector<json> payloads;
    for (const auto& text : *texts) payloads.push_back(json::parse(text));
    return payloads;
  }

  std::string in_repo(const std::string& script) { return sandbox.setup(repo, script); }
  std::string repo_file(const std::string& relative) const { return testing::read_file(repo / relative); }
};

TEST(ApplyRunRequestTest, AbsentOrNullStrategyIsAbortAndNullAllowUnverifiedIsRefused) {
  const auto read = [](const json& value) { return record_reader(support::Tag<ApplyRunRequest>{}).read(value); };
  for (const json& request : {json{{"runId", "r"}}, json{{"runId", "r"}, {"conflictStrategy", nullptr}},
                              json::array({"r"}), json::array({"r", nullptr, false})}) {
    const auto read_request = read(request);
    ASSERT_TRUE(read_request) << request << ": " << read_request.error().text;
    EXPECT_FALSE(read_request->conflict_strategy) << request;
    EXPECT_FALSE(read_request->allow_unverified) << request;
  }
  const auto full = read(json{{"runId", "r"}, {"conflictStrategy", "use-run"}, {"allowUnverified", true}, {"x", 1}});
  ASSERT_TRUE(full) << full.error().text;
  EXPECT_EQ(full->conflict_strategy, git::ConflictStrategy::use_run);
  EXPECT_TRUE(full->allow_unverified);
  const auto keep = read(json::array({"r", "keep-workspace", true}));
  ASSERT_TRUE(keep) << keep.error().text;
  EXPECT_EQ(keep->conflict_strategy, git::ConflictStrategy::keep_workspace);

  EXPECT_EQ(read(json{{"runId", "r"}, {"conflictStrategy", "use-thread"}}).error().text,
            "unknown variant `use-thread`, expected one of `abort`, `keep-workspace`, `use-run`");
  EXPECT_EQ(read(json{{"runId", "r"}, {"allowUnverified", nullptr}}).error().text,
            "invalid type: null, expected a boolean");
}

TEST_F(RunApplyTest, AnUnreadableRequestIsRefusedBeforeAnyCheckpoint) {
  verify("passed");
  for (const json& request : {json{{"runId", run.id}, {"conflictStrategy", "theirs"}},
                              json{{"runId", run.id}, {"allowUnverified", nullptr}}}) {
    EXPECT_TRUE(fixture.call_request("phase_seven_apply_agent_run", request)
                    .plain_failure()
                    .starts_with("invalid args `request` for command `phase_seven_apply_agent_run`: "))
        << request;
  }
  EXPECT_TRUE(pre_apply_labels().empty());
  EXPECT_EQ(applied_at(), "null");
}

TEST_F(RunApplyTest, WithoutPassedEvidenceTheRunIsRefusedUnlessUnverifiedIsAllowed) {
  write("src/App.TSX", "new\n");
  EXPECT_EQ(apply({}), verification_required);
  for (const char* status : {"not-run", "running", "failed", "stale", "cancelled"}) {
    verify(status);
    EXPECT_EQ(apply({{"allowUnverified", false}}), verification_required) << status;
  }
  EXPECT_TRUE(pre_apply_labels().empty());
  EXPECT_EQ(repo_file("src/App.TSX"), "old\n");

  // The failed verification stays; the request overrides it.
  const auto applied = apply({{"allowUnverified", true}});
  EXPECT_EQ(applied["outcome"], "applied") << applied;
  EXPECT_EQ(repo_file("src/App.TSX"), "new\n");
}

TEST_F(RunApplyTest, OnlyACompletedRunNeitherAppliedNorCleanedPassesTheStateTest) {
  write("src/App.TSX", "new\n");
  verify("passed");
  const struct {
    const char* status;
    const char* applied_at;
    const char* cleaned_at;
  } cases[] = {{"queued", nullptr, nullptr},
               {"preparing", nullptr, nullptr},
               {"running", nullptr, nullptr},
               {"hibernated", nullptr, nullptr},
               {"failed", nullptr, nullptr},
               {"cancelled", nullptr, nullptr},
               {"completed", "2026-01-01T00:00:00.000Z", nullptr},
               {"completed", nullptr, "2026-01-01T00:00:00.000Z"}};
  for (const auto& c : cases) {
    execute("UPDATE agent_runs SET status = ?, applied_at = ?, cleaned_at = ? WHERE id = ?", c.status,
            c.applied_at ? std::optional<std::string>(c.applied_at) : std::nullopt,
            c.cleaned_at ? std::optional<std::string>(c.cleaned_at) : std::nullopt, run.id);
    EXPECT_EQ(apply({{"allowUnverified", true}}), test::run_invalid_state) << c.status;
  }
  // The state test comes first: an unverified failed run is refused for its state.
  execute("DELETE FROM kilnmark_verifications");
  execute("UPDATE agent_runs SET status = 'failed', applied_at = NULL, cleaned_at = NULL WHERE id = ?", run.id);
  EXPECT_EQ(apply({}), test::run_invalid_state);

  EXPECT_TRUE(pre_apply_labels().empty());
  EXPECT_EQ(repo_file("src/App.TSX"), "old\n");
  EXPECT_TRUE(applied_events().empty());
}

TEST_F(RunApplyTest, AbortStopsAtAConflictAndKeepWorkspaceThenBringsTheRest) {
  verify("passed");
  write("f.txt", "run\n");
  write("src/App.TSX", "new\n");
  in_worktree("rm gone.txt");
  testing::write_file(repo / "f.txt", "mine\n");
  const std::string status_before = in_repo("git status --porcelain");

  const auto aborted =
      fixture.call_request("phase_seven_apply_agent_run", {{"runId", run.id}, {"conflictStrategy", nullptr}}).answer;
  ASSERT_TRUE(aborted.ok) << aborted.json;
  EXPECT_TRUE(aborted.json.starts_with(R"({"conflicts":["f.txt"],"outcome":"conflicts","snapshot":{)")) << aborted.json;
  EXPECT_EQ(repo_file("f.txt"), "mine\n");
  EXPECT_EQ(repo_file("src/App.TSX"), "old\n");
  EXPECT_EQ(in_repo("git status --porcelain"), status_before);
  EXPECT_EQ(applied_at(), "null");
  ASSERT_EQ(applied_events().size(), 1u);
  EXPECT_EQ(applied_events()[0]["status"], "conflicts");
  EXPECT_EQ(applied_events()[0]["files"], json::array({"f.txt"}));
  EXPECT_EQ(applied_events()[0]["runId"], run.id);

  const auto kept = apply({{"conflictStrategy", "keep-workspace"}});
  EXPECT_EQ(kept["conflicts"], json::array({"f.txt"}));
  EXPECT_EQ(kept["outcome"], "applied");
  EXPECT_EQ(repo_file("f.txt"), "mine\n");
  EXPECT_EQ(repo_file("src/App.TSX"), "new\n");
  EXPECT_FALSE(std::filesystem::exists(repo / "gone.txt"));
  EXPECT_EQ(in_repo("git diff --cached --name-only"), "");
  EXPECT_NE(applied_at(), "null");
  ASSERT_EQ(applied_events().size(), 2u);
  EXPECT_EQ(applied_events()[1]["status"], "applied");
  EXPECT_EQ(applied_events()[1]["files"], json::array({"f.txt"}));

  EXPECT_EQ(apply({{"conflictStrategy", "use-run"}}), test::run_invalid_state);
  EXPECT_EQ(pre_apply_labels(), std::vector<std::string>(2, expected_label()));
}

TEST_F(RunApplyTest, UseRunTakesTheRunsVersionOfConflictingPathsStaged) {
  verify("passed");
  write("f.txt", "run\n");
  in_worktree("rm gone.txt");
  write("README.md", "run readme\n");
  testing::write_file(repo / "f.txt", "mine\n");
  testing::write_file(repo / "gone.txt", "kept by me\n");

  const auto applied = apply({{"conflictStrategy", "use-run"}});
  EXPECT_EQ(applied["conflicts"], json::array({"f.txt", "gone.txt"}));
  EXPECT_EQ(applied["outcome"], "applied");
  EXPECT_EQ(repo_file("f.txt"), "run\n");
  EXPECT_EQ(repo_file("README.md"), "run readme\n");
  EXPECT_FALSE(std::filesystem::exists(repo / "gone.txt"));
  EXPECT_EQ(in_repo("git diff --cached --name-status"), "A\tf.txt\nD\tgone.txt");
  EXPECT_NE(applied_at(), "null");
  EXPECT_EQ(pre_apply_labels(), std::vector<std::string>{expected_label()});
}

TEST_F(RunApplyTest, ARunWithoutChangesIsEmptyUnderEveryStrategyAndCountsAsApplied) {
  verify("passed");
  testing::write_file(repo / "f.txt", "mine\n");
  std::size_t applies = 0;
  for (const char* strategy : {"abort", "keep-workspace", "use-run"}) {
    execute("UPDATE agent_runs SET applied_at = NULL WHERE id = ?", run.id);
    const auto applied = apply({{"conflictStrategy", strategy}});
    EXPECT_EQ(applied["conflicts"], json::array()) << strategy;
    EXPECT_EQ(applied["outcome"], "empty") << strategy;
    EXPECT_NE(applied_at(), "null") << strategy;
    EXPECT_EQ(pre_apply_labels(), std::vector<std::string>(++applies, expected_label())) << strategy;
  }
  EXPECT_EQ(repo_file("f.txt"), "mine\n");
  EXPECT_EQ(applied_events().size(), 3u);
}

// An apply is journalled while it changes the workspace: a start after a
// kill in that time names the workspace, and an apply that marked its run
// only settles.
TEST_F(RunApplyTest, AnApplyCutShortIsNamedAtTheNextStart) {
  verify("passed");
  write("src/App.TSX", "new\n");
  EXPECT_EQ(apply({})["outcome"], "applied");
  auto journal = storage::list_creations(db());
  ASSERT_TRUE(journal);
  EXPECT_TRUE(journal->empty());

  for (const std::string& owner : {run.id, std::string("cut-short")}) {
    ASSERT_TRUE(storage::record_creation(
        db(), {.kind = storage::CreationKind::run_apply, .owner_id = owner, .path = repo.string()}));
  }
  const auto swept = git::finish_interrupted_creations(db(), runs::run_creation_checks(), platform::CancelFlag{});
  ASSERT_TRUE(swept);
  EXPECT_EQ(swept->named, 1U);
  EXPECT_EQ(swept->kept, std::vector<std::string>{repo.string() +
                                                  " (an apply of agent run cut-short into it was cut short; its "
                                                  "latest pre-apply checkpoint holds it as it was before)"});
  EXPECT_EQ(repo_file("src/App.TSX"), "new\n");
}

TEST_F(RunApplyTest, NoPatchFileOutlivesTheApply) {
  const auto temporary = dir.path() / "tmp";
  std::filesystem::create_directories(temporary);
  testing::ScopedEnvironment tmpdir("TMPDIR", temporary.string());
  verify("passed");
  write("src/App.TSX", "new\n");
  write("made.bin", std::string("\0\1\2", 3));

  EXPECT_EQ(apply({})["outcome"], "applied");
  EXPECT_EQ(repo_file("made.bin"), std::string("\0\1\2", 3));
  EXPECT_TRUE(std::filesystem::is_empty(temporary));
}

TEST_F(RunApplyTest, AWorkspaceOutsideGitFailsAtTheCheckpointAndLeavesTheRunUnapplied) {
  verify("passed");
  const auto plain = dir.path() / "plain";
  std::filesystem::create_directories(plain);
  execute("UPDATE workspaces SET path = ? WHERE id = 'w'", plain.string());
  EXPECT_EQ(apply({}), test::agent_operation_failed);
  EXPECT_EQ(applied_at(), "null");
  EXPECT_TRUE(applied_events().empty());
}

TEST_F(RunApplyTest, ALinkLeadingOutOfTheWorkspaceStopsTheWholeApplyAndAnInsideLinkGoesIn) {
  verify("passed");
  const auto outside = sandbox.folder("outside") / "secret.txt";
  testing::write_file(outside, "outside\n");
  write("src/App.TSX", "new\n");
  in_worktree("rm empty.txt && ln -s '" + outside.string() + "' empty.txt");
  const std::string status_before = in_repo("git status --porcelain");

  EXPECT_EQ(apply({}), (json{{"code", "OPERATION_FAILED"},
                             {"message",
                              "The agent changes could not be applied: empty.txt is a link that leads outside the "
                              "workspace."}}));
  EXPECT_FALSE(std::filesystem::is_symlink(repo / "empty.txt"));
  EXPECT_EQ(repo_file("empty.txt"), "");
  EXPECT_EQ(repo_file("src/App.TSX"), "old\n");
  EXPECT_EQ(in_repo("git status --porcelain"), status_before);
  EXPECT_EQ(applied_at(), "null");

  in_worktree("rm empty.txt && ln -s gone.txt empty.txt");
  EXPECT_EQ(apply({})["outcome"], "applied");
  EXPECT_EQ(std::filesystem::read_symlink(repo / "empty.txt"), "gone.txt");
  EXPECT_EQ(repo_file("src/App.TSX"), "new\n");
}

TEST_F(RunApplyTest, AnApplyWhoseRunCannotBeMarkedIsTakenBackOutOfTheWorkspace) {
  verify("passed");
  write("src/App.TSX", "new\n");
  write("made.txt", "made\n");
  in_worktree("rm gone.txt");
  testing::write_file(repo / "own.txt", "mine\n");
  const std::string status_before = in_repo("git status --porcelain");
  execute(
      "CREATE TRIGGER refuse_applied BEFORE UPDATE OF applied_at ON agent_runs "
      "BEGIN SELECT RAISE(ABORT, 'refused'); END");

  EXPECT_NE(apply({}).value("code", ""), "");
  EXPECT_EQ(in_repo("git status --porcelain"), status_before);
  EXPECT_EQ(repo_file("src/App.TSX"), "old\n");
  EXPECT_EQ(repo_file("gone.txt"), "bye\n");
  EXPECT_FALSE(std::filesystem::exists(repo / "made.txt"));
  EXPECT_EQ(repo_file("own.txt"), "mine\n");

  execute("DROP TRIGGER refuse_applied");
  EXPECT_EQ(apply({})["outcome"], "applied");
  EXPECT_EQ(repo_file("made.txt"), "made\n");
}

TEST_F(RunApplyTest, TriesAfterARefusalBringInFilesBelowFoldersTheWorkspaceLacks) {
  write("src/App.TSX", "new\n");
  write("docs/guide/intro.md", "intro\n");
  EXPECT_EQ(apply({}), verification_required);
  execute(
      "CREATE TRIGGER refuse_applied BEFORE UPDATE OF applied_at ON agent_runs "
      "BEGIN SELECT RAISE(ABORT, 'refused'); END");
  EXPECT_NE(apply({{"allowUnverified", true}}).value("code", ""), "");
  EXPECT_FALSE(std::filesystem::exists(repo / "docs"));
  EXPECT_EQ(repo_file("src/App.TSX"), "old\n");

  execute("DROP TRIGGER refuse_applied");
  const auto applied = apply({{"allowUnverified", true}});
  EXPECT_EQ(applied["outcome"], "applied") << applied;
  EXPECT_EQ(repo_file("docs/guide/intro.md"), "intro\n");
  EXPECT_EQ(repo_file("src/App.TSX"), "new\n");
}

// The checkpoint holds no file the workspace ignores; a failed apply takes
// back those it wrote all the same.
TEST_F(RunApplyTest, AFailedApplyTakesBackTheFilesTheWorkspaceIgnores) {
  verify("passed");
  testing::write_file(repo / ".gitignore", "*.env\nbuild/\n");
  testing::write_file(repo / "build" / "kept.env", "mine\n");
  write("made.env", "made\n");
  write("build/out.js", "out\n");
  write("src/App.TSX", "new\n");
  execute(
      "CREATE TRIGGER refuse_applied BEFORE UPDATE OF applied_at ON agent_runs "
      "BEGIN SELECT RAISE(ABORT, 'refused'); END");

  EXPECT_NE(apply({}).value("code", ""), "");
  EXPECT_FALSE(std::filesystem::exists(repo / "made.env"));
  EXPECT_FALSE(std::filesystem::exists(repo / "build" / "out.js"));
  EXPECT_EQ(repo_file("build/kept.env"), "mine\n");
  EXPECT_EQ(repo_file("src/App.TSX"), "old\n");
}

}  // namespace
}  // namespace brindlemoor::runs
