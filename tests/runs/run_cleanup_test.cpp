#include "runs/lifecycle/run_cleanup.hpp"

#include <gtest/gtest.h>

#include <fstream>

#include <nlohmann/json.hpp>

#include "agent_run_test_support.hpp"
#include "fixtures/command_fixture.hpp"
#include "terminals/sessions/terminal_registry.hpp"
#include "terminals/sessions/terminal_session.hpp"

namespace brindlemoor::runs {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

const json operation_failed{{"code", "OPERATION_FAILED"}, {"message", "The agent operation could not be completed."}};

TEST(OpenCodeRunDirTest, OnlyTheRunsOwnRealFolderInsideTheDataFolderIsRemoved) {
  testing::TempDir data;
  testing::TempDir elsewhere;
  const std::string run_id = "0f8fad5b-d9cb-469f-a165-70867728950e";
  const auto folder = data / "opencode-runs" / run_id;
  EXPECT_EQ(remove_opencode_run_dir(data.path(), run_id), OpenCodeRunDirRemoval::Removed);

  fs::create_directories(folder / "data" / "opencode");
  std::ofstream(folder / "data" / "opencode" / "auth.json") << "{}";
  EXPECT_EQ(remove_opencode_run_dir("relative/data", run_id), OpenCodeRunDirRemoval::Refused);
  EXPECT_EQ(remove_opencode_run_dir(data / "absent", run_id), OpenCodeRunDirRemoval::Refused);
  EXPECT_EQ(remove_opencode_run_dir(data.path(), "0f8fad5b-d9cb-169f-a165-70867728950e"),
            OpenCodeRunDirRemoval::Refused);
  EXPECT_EQ(remove_opencode_run_dir(data.path(), "../opencode-runs"), OpenCodeRunDirRemoval::Refused);
  EXPECT_TRUE(fs::exists(folder / "data" / "opencode" / "auth.json"));
  EXPECT_EQ(remove_opencode_run_dir(data.path(), run_id), OpenCodeRunDirRemoval::Removed);
  EXPECT_FALSE(fs::exists(folder));

  // A link in the run's place, or a linked "opencode-runs", leads out of the data folder: left alone.
  fs::create_directories(elsewhere / run_id);
  fs::create_directory_symlink(elsewhere / run_id, folder);
  EXPECT_EQ(remove_opencode_run_dir(data.path(), run_id), OpenCodeRunDirRemoval::Refused);
  fs::remove(folder);
  fs::remove(data / "opencode-runs");
  fs::create_directory_symlink(elsewhere.path(), data / "opencode-runs");
  EXPECT_EQ(remove_opencode_run_dir(data.path(), run_id), OpenCodeRunDirRemoval::Refused);
  EXPECT_TRUE(fs::is_directory(elsewhere / run_id));
}

// Finished runs on real worktrees in the data folder's "worktrees", cleaned
// up and removed as the front end asks.
class RunCleanupTest : public test::AgentCommandsTest {
 protected:
  struct Made {
    AgentRun run;
    fs::path worktree;
  };

  // A run of `task` in `status` whose worktree sits on `branch`.
  Made run_on_worktree(const AgentTask& task, std::string_view status, const std::string& branch = "",
                       agents::AgentKind agent = agents::AgentKind::Codex) {
    AgentRun run = new_run(task, agent);
    const std::string name = branch.empty() ? "brindlemoor/" + run.id.substr(0, 8) + "/codex" : branch;
    const fs::path location = worktrees() / run.id;
    sandbox.setup(repo, "git worktree add -q -b '" + name + "' '" + location.string() + "'");
    execute("UPDATE agent_runs SET status = ?, worktree_path = ?, branch_name = ?, base_commit = ? WHERE id = ?",
            status, location.string(), name, sandbox.setup(repo, "git rev-parse HEAD"), run.id);
    return {reload(run), location};
  }

  fs::path worktrees() const { return dir / "worktrees"; }

  testing::Reply cleanup(const std::string& id) {
    return fixture.call_request("phase_seven_cleanup_agent_run", json{{"runId", id}});
  }
  testing::Reply remove(const std::string& id) {
    return fixture.call_request("phase_seven_remove_agent_run", json{{"runId", id}});
  }
  testing::Reply remove_task(const std::string& id) {
    return fixture.call_request("phase_seven_remove_task", json{{"taskId", id}});
  }

  bool has_branch(const std::string& name) { return !sandbox.setup(repo, "git branch --list '" + name + "'").empty(); }

  std::int64_t count(std::string_view table, std::string_view run_id) {
    return std::stoll(
        text_of(std::string("SELECT CAST(COUNT(*) AS TEXT) FROM ") + std::string(table) + " WHERE run_id = ?", run_id));
  }
  static constexpr std::string_view run_tables[] = {"run_output", "agent_run_events", "kilnmark_verifications",
                                                    "kilnmark_check_results"};
  // One row in each table that belongs to a run.
  // Far above the sequences a live run's own output takes meanwhile.
  void fill_run_tables(const std::string& run_id) {
    execute(
        "INSERT INTO run_output (id, run_id, sequence, occurred_at, stream, text) VALUES (?, ?, 1000000, 't', "
        "'stdout', 'hi')",
        run_id + "-o", run_id);
    execute(
        "INSERT INTO agent_run_events (id, run_id, sequence, occurred_at, kind, text) VALUES (?, ?, 1000000, 't', "
        "'assistant-message', 'hi')",
        run_id + "-e", run_id);
    execute("INSERT INTO kilnmark_verifications (run_id, status, fingerprint) VALUES (?, 'passed', 'f')", run_id);
    execute(
        "INSERT INTO kilnmark_check_results (run_id, check_id, label, command, required, status) "
        "VALUES (?, 'test', 'Test', 'npm test', 1, 'passed')",
        run_id);
  }
};

TEST_F(RunCleanupTest, ACompletedRunLosesItsWorktreeAndBranchOnceAndIsMarkedCleanedOnce) {
  const auto [run, worktree] = run_on_worktree(new_task(), "completed");
  const auto first = cleanup(run.id);
  ASSERT_TRUE(first.answer.ok) << first.answer.json;
  EXPECT_TRUE(first.value().contains("agents"));
  EXPECT_FALSE(fs::exists(worktree));
  EXPECT_FALSE(has_branch(run.branch_name));
  const AgentRun cleaned = reload(run);
  ASSERT_TRUE(cleaned.cleaned_at);
  EXPECT_EQ(cleaned.status, AgentRunStatus::Completed);

  sandbox.clear_runs();
  const auto second = cleanup(run.id);
  ASSERT_TRUE(second.answer.ok) << second.answer.json;
  EXPECT_EQ(reload(run).cleaned_at, cleaned.cleaned_at);
  EXPECT_TRUE(sandbox.runs().empty());
  const auto events = blackbox("agent.run.cleaned");
  ASSERT_EQ(events.size(), 2U);
  EXPECT_EQ(events[0]["status"], "cleaned");
  EXPECT_EQ(events[0]["runId"], run.id);
  EXPECT_EQ(events[0]["taskId"], run.task_id);
}

TEST_F(RunCleanupTest, AForeignBranchStaysAndARunWithoutWorktreeIsNeverMarked) {
  const auto [run, worktree] = run_on_worktree(new_task(), "cancelled", "feature/mine");
  ASSERT_TRUE(cleanup(run.id).answer.ok);
  EXPECT_FALSE(fs::exists(worktree));
  EXPECT_TRUE(has_branch("feature/mine"));
  EXPECT_TRUE(reload(run).cleaned_at);

  const AgentRun never_started = new_run(new_task());
  execute("UPDATE agent_runs SET status = 'failed' WHERE id = ?", never_started.id);
  sandbox.clear_runs();
  const auto reply = cleanup(never_started.id);
  ASSERT_TRUE(reply.answer.ok) << reply.answer.json;
  EXPECT_EQ(reload(never_started).cleaned_at, std::nullopt);
  EXPECT_TRUE(sandbox.runs().empty());
  EXPECT_EQ(blackbox("agent.run.cleaned").size(), 2U);
}

TEST_F(RunCleanupTest, OnlyCompletedFailedAndCancelledRunsAreCleanedOrRemoved) {
  const AgentTask task = new_task();
  static_cast<void>(run_on_worktree(task, "completed"));
  for (const std::string_view status : {"queued", "preparing", "running", "hibernated"}) {
    const auto [run, worktree] = run_on_worktree(task, status);
    EXPECT_EQ(cleanup(run.id).value(), test::run_invalid_state) << status;
    EXPECT_EQ(remove(run.id).value(), test::run_invalid_state) << status;
    EXPECT_TRUE(fs::exists(worktree / "README.md")) << status;
    EXPECT_TRUE(has_branch(run.branch_name)) << status;
    EXPECT_EQ(reload(run).cleaned_at, std::nullopt) << status;
  }
  EXPECT_TRUE(blackbox("agent.run.cleaned").empty());

  const auto [only, worktree] = run_on_worktree(new_task(), "completed");
  EXPECT_EQ(remove(only.id).value(), test::run_invalid_state);
  EXPECT_TRUE(fs::exists(worktree));
  EXPECT_EQ(remove("abc").value(), test::invalid_request);
  EXPECT_EQ(cleanup("0f8fad5b-d9cb-469f-a165-70867728950e").value(), test::record_not_found);
}

TEST_F(RunCleanupTest, AWorktreeGoneFromTheWorktreesFolderCountsAsRemoved) {
  const auto [run, worktree] = run_on_worktree(new_task(), "failed");
  fs::remove_all(worktree);
  const auto reply = cleanup(run.id);
  ASSERT_TRUE(reply.answer.ok) << reply.answer.json;
  EXPECT_TRUE(reload(run).cleaned_at);
  EXPECT_FALSE(has_branch(run.branch_name));
  EXPECT_EQ(sandbox.setup(repo, "git worktree list | wc -l | tr -d ' '"), "1");

  // Gone from anywhere else, it cannot be told from a path that never was one.
  const auto [elsewhere, kept] = run_on_worktree(new_task(), "failed");
  execute("UPDATE agent_runs SET worktree_path = ? WHERE id = ?", (dir / "elsewhere" / "gone").string(), elsewhere.id);
  EXPECT_EQ(cleanup(elsewhere.id).value(), operation_failed);
  EXPECT_EQ(reload(elsewhere).cleaned_at, std::nullopt);
  EXPECT_TRUE(has_branch(elsewhere.branch_name));
}

TEST_F(RunCleanupTest, AnOpenCodeFolderThatIsALinkOrAFileStopsTheCleanUp) {
  testing::TempDir outside;
  std::ofstream(outside / "keep") << "k";
  const auto [run, worktree] = run_on_worktree(new_task(), "completed", "", agents::AgentKind::Opencode);
  const fs::path folder = dir / "opencode-runs" / run.id;
  fs::create_directories(folder.parent_path());

  fs::create_directory_symlink(outside.path(), folder);
  EXPECT_EQ(cleanup(run.id).value(), operation_failed);
  EXPECT_TRUE(fs::is_symlink(folder));
  EXPECT_TRUE(fs::exists(outside / "keep"));
  fs::remove(folder);
  std::ofstream(folder) << "not a folder";
  EXPECT_EQ(cleanup(run.id).value(), operation_failed);
  EXPECT_TRUE(fs::is_regular_file(folder));
  EXPECT_TRUE(fs::exists(worktree / "README.md"));
  EXPECT_EQ(reload(run).cleaned_at, std::nullopt);

  // A link inside the folder goes as a link; what it leads to stays.
  fs::remove(folder);
  fs::create_directories(folder / "data");
  fs::create_directory_symlink(outside.path(), folder / "data" / "linked");
  const auto reply = cleanup(run.id);
  ASSERT_TRUE(reply.answer.ok) << reply.answer.json;
  EXPECT_FALSE(fs::exists(folder));
  EXPECT_TRUE(fs::exists(outside / "keep"));
  EXPECT_FALSE(fs::exists(worktree));
  EXPECT_TRUE(reload(run).cleaned_at);
}

TEST_F(RunCleanupTest, RemovingOneOfTwoRunsTakesOnlyItsRowsAndRollsTheTaskUp) {
  const AgentTask task = new_task();
  const auto [kept, kept_worktree] = run_on_worktree(task, "completed");
  const auto [removed, removed_worktree] = run_on_worktree(task, "failed");
  fill_run_tables(kept.id);
  fill_run_tables(removed.id);
  execute("UPDATE tasks SET status = 'failed' WHERE id = ?", task.id);

  const auto reply = remove(removed.id);
  ASSERT_TRUE(reply.answer.ok) << reply.answer.json;
  EXPECT_EQ(text_of("SELECT CAST(COUNT(*) AS TEXT) FROM agent_runs WHERE id = ?", removed.id), "0");
  for (const auto table : run_tables) {
    EXPECT_EQ(count(table, removed.id), 0) << table;
    EXPECT_EQ(count(table, kept.id), 1) << table;
  }
  EXPECT_FALSE(fs::exists(removed_worktree));
  EXPECT_TRUE(fs::exists(kept_worktree));
  EXPECT_EQ(load_task_locked(db(), task.id).value()->status, TaskStatus::Completed);
  EXPECT_EQ(remove(removed.id).value(), test::record_not_found);
  // Removal records no event.
  EXPECT_TRUE(blackbox("agent.run.cleaned").empty());
}

TEST_F(RunCleanupTest, RemovingARunningTaskStopsCancelsCleansAndDeletesEverythingButItsEvents) {
  const auto created = fixture.call_request(
      "phase_seven_create_task", json{{"workspaceId", "w"}, {"prompt", "Wait for input"}, {"agents", {"claude"}}});
  ASSERT_TRUE(created.answer.ok) << created.answer.json;
  const std::string task_id = text_of("SELECT id FROM tasks WHERE id != ?", "");
  const AgentTask task = load_task_locked(db(), task_id).value().value();
  const AgentRun launched = task.runs.at(0);
  ASSERT_EQ(launched.status, AgentRunStatus::Running);
  ASSERT_TRUE(terminals::snapshot_terminal_session(*state->terminals, launched.id));
  const AgentRun waiting = new_run(task);
  for (const auto& run : {launched, waiting}) fill_run_tables(run.id);

  EXPECT_EQ(remove_task("abc").value(), test::invalid_request);
  EXPECT_EQ(remove_task("{" + task_id + "}").value(), test::record_not_found);
  const auto reply = remove_task(task_id);
  ASSERT_TRUE(reply.answer.ok) << reply.answer.json;
  EXPECT_TRUE(reply.value()["tasks"].empty());
  const auto terminal = terminals::snapshot_terminal_session(*state->terminals, launched.id);
  EXPECT_FALSE(terminal && terminals::is_live_status(terminal->status));
  EXPECT_FALSE(fs::exists(launched.worktree_path));
  EXPECT_FALSE(has_branch(launched.branch_name));
  EXPECT_EQ(text_of("SELECT CAST(COUNT(*) AS TEXT) FROM agent_runs WHERE task_id = ?", task_id), "0");
  for (const auto& run : {launched, waiting}) {
    for (const auto table : run_tables) EXPECT_EQ(count(table, run.id), 0) << table;
  }
  ASSERT_EQ(blackbox("task.created").size(), 1U);
  EXPECT_EQ(blackbox("task.created")[0]["taskId"], task_id);
  EXPECT_EQ(remove_task(task_id).value(), test::record_not_found);
}

TEST_F(RunCleanupTest, AHibernatedTaskIsNotCancelledSoItsRunIsRefusedAndItStays) {
  const AgentTask task = new_task();
  const auto [run, worktree] = run_on_worktree(task, "hibernated");
  execute("UPDATE tasks SET status = 'hibernated' WHERE id = ?", task.id);
  EXPECT_EQ(remove_task(task.id).value(), test::run_invalid_state);
  EXPECT_EQ(reload(run).status, AgentRunStatus::Hibernated);
  EXPECT_TRUE(fs::exists(worktree / "README.md"));

  // A completed task is deleted without a status write; its runs are cleaned first.
  const AgentTask done = new_task();
  const auto [finished, finished_worktree] = run_on_worktree(done, "completed");
  execute("UPDATE tasks SET status = 'completed' WHERE id = ?", done.id);
  ASSERT_TRUE(remove_task(done.id).answer.ok);
  EXPECT_FALSE(fs::exists(finished_worktree));
  EXPECT_FALSE(load_task_locked(db(), done.id).value());
}

}  // namespace
}  // namespace brindlemoor::runs
