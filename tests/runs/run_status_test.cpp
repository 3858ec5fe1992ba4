#include "runs/store/run_status.hpp"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <thread>

#include "run_test_support.hpp"
#include "storage/tables/lifecycle_rows.hpp"

namespace brindlemoor::runs {
namespace {

using test::RunStoreTest;

class RunStatusTest : public RunStoreTest {
 protected:
  void set_status(const AgentRun& run, std::string_view status) {
    execute("UPDATE agent_runs SET status = ? WHERE id = ?", status, run.id);
  }
  std::string task_column(const AgentTask& task, std::string_view column) {
    return text_of(fmt::format("SELECT {} FROM tasks WHERE id = ?", column), task.id);
  }
  // Times carry milliseconds; waiting past one makes a rewrite visible.
  static void next_millisecond() { std::this_thread::sleep_for(std::chrono::milliseconds(5)); }
};

TEST_F(RunStatusTest, ARunMovesThroughPreparingRunningAndFinished) {
  const AgentRun run = new_run(new_task());
  EXPECT_TRUE(*mark_agent_run_preparing(db(), run.id, "brindlemoor/b", "/wt/x", "abc"));
  EXPECT_FALSE(*mark_agent_run_preparing(db(), run.id, "other", "/wt/y", "def"));
  EXPECT_TRUE(*mark_agent_run_running(db(), run.id, 4242));
  AgentRun loaded = reload(run);
  EXPECT_EQ(loaded.status, AgentRunStatus::Running);
  EXPECT_EQ(loaded.branch_name, "brindlemoor/b");
  EXPECT_EQ(loaded.worktree_path, "/wt/x");
  EXPECT_EQ(loaded.base_commit, "abc");
  EXPECT_EQ(loaded.pid, 4242);
  ASSERT_TRUE(loaded.started_at);
  EXPECT_EQ(loaded.started_at->size(), 24u);

  EXPECT_TRUE(*finish_agent_run(db(), run.id, AgentRunStatus::Failed, 3));
  loaded = reload(run);
  EXPECT_EQ(loaded.status, AgentRunStatus::Failed);
  EXPECT_EQ(loaded.pid, std::nullopt);
  EXPECT_EQ(loaded.exit_code, 3);
  EXPECT_TRUE(loaded.unread);
  const auto first_finish = loaded.finished_at;

  // A finished run takes only its own status again, which keeps the first finish time.
  EXPECT_FALSE(*finish_agent_run(db(), run.id, AgentRunStatus::Completed, 0));
  next_millisecond();
  EXPECT_TRUE(*finish_agent_run(db(), run.id, AgentRunStatus::Failed, 4));
  loaded = reload(run);
  EXPECT_EQ(loaded.exit_code, 4);
  EXPECT_EQ(loaded.finished_at, first_finish);
}

TEST_F(RunStatusTest, AResumedRunKeepsItsFirstStartTime) {
  const AgentRun run = new_run(new_task());
  ASSERT_TRUE(*mark_agent_run_running(db(), run.id, 1));
  const auto first_start = reload(run).started_at;
  set_status(run, "hibernated");
  next_millisecond();
  EXPECT_TRUE(*mark_agent_run_running(db(), run.id, 2));
  const AgentRun loaded = reload(run);
  EXPECT_EQ(loaded.status, AgentRunStatus::Running);
  EXPECT_EQ(loaded.pid, 2);
  EXPECT_EQ(loaded.started_at, first_start);
}

TEST_F(RunStatusTest, CancellationEndsUnfinishedRunsAndWinsOverLateWrites) {
  const AgentTask task = new_task();
  const std::vector<std::string> statuses{"queued", "preparing", "running", "hibernated", "completed", "failed"};
  std::vector<AgentRun> runs;
  for (const auto& status : statuses) {
    runs.push_back(new_run(task));
    set_status(runs.back(), status);
    execute(
        "UPDATE agent_runs SET pid = 7, finished_at = CASE WHEN status IN ('completed', 'failed') THEN 'old' "
        "END WHERE id = ?",
        runs.back().id);
  }
  ASSERT_TRUE(cancel_task_runs(db(), task.id));
  const std::string updated_at = task_column(task, "updated_at");
  EXPECT_EQ(task_column(task, "status"), "cancelled");
  EXPECT_NE(updated_at, task.updated_at);
  for (std::size_t i = 0; i < runs.size(); ++i) {
    SCOPED_TRACE(statuses[i]);
    const AgentRun loaded = reload(runs[i]);
    if (i < 4) {
      EXPECT_EQ(loaded.status, AgentRunStatus::Cancelled);
      EXPECT_EQ(loaded.pid, std::nullopt);
      EXPECT_EQ(loaded.finished_at, updated_at);
    } else {
      EXPECT_EQ(agent_run_status_text(loaded.status), statuses[i]);
      EXPECT_EQ(loaded.pid, 7);
      EXPECT_EQ(loaded.finished_at, "old");
    }
  }

  const AgentRun& cancelled = runs[0];
  EXPECT_FALSE(*mark_agent_run_preparing(db(), cancelled.id, "b", "w", "c"));
  EXPECT_FALSE(*mark_agent_run_running(db(), cancelled.id, 9));
  EXPECT_FALSE(*finish_agent_run(db(), cancelled.id, AgentRunStatus::Completed, 0));
  execute("UPDATE agent_runs SET unread = 0 WHERE id = ?", cancelled.id);
  EXPECT_TRUE(*finish_agent_run(db(), cancelled.id, AgentRunStatus::Cancelled, std::nullopt));
  const AgentRun loaded = reload(cancelled);
  EXPECT_EQ(loaded.status, AgentRunStatus::Cancelled);
  EXPECT_FALSE(loaded.unread);

  // A second cancellation of an unknown or finished task succeeds.
  EXPECT_TRUE(cancel_task_runs(db(), task.id));
  EXPECT_TRUE(cancel_task_runs(db(), "missing"));
}

TEST_F(RunStatusTest, TheTaskStatusFollowsItsRuns) {
  const std::vector<std::pair<std::vector<std::string>, TaskStatus>> cases{
      {{"completed", "cancelled"}, TaskStatus::Failed},    {{"cancelled", "cancelled"}, TaskStatus::Cancelled},
      {{"failed", "hibernated"}, TaskStatus::Hibernated},  {{"completed", "preparing"}, TaskStatus::Running},
      {{"completed", "completed"}, TaskStatus::Completed}, {{"queued"}, TaskStatus::Running},
      {{"failed", "Completed"}, TaskStatus::Failed},
  };
  for (const auto& [statuses, expected] : cases) {
    SCOPED_TRACE(::testing::PrintToString(statuses));
    const AgentTask task = new_task();
    for (const auto& status : statuses) set_status(new_run(task), status);
    next_millisecond();
    auto rolled = update_task_status_from_runs(db(), task.id);
    ASSERT_TRUE(rolled);
    EXPECT_EQ(*rolled, expected);
    EXPECT_EQ(task_column(task, "status"), task_status_text(expected));
    EXPECT_NE(task_column(task, "updated_at"), task.updated_at);
  }
}

TEST_F(RunStatusTest, ARollUpWithoutRunsWritesNothingAndAnUnchangedOneStillRefreshesTheTime) {
  const AgentTask empty = new_task();
  next_millisecond();
  auto rolled = update_task_status_from_runs(db(), empty.id);
  ASSERT_TRUE(rolled);
  EXPECT_FALSE(*rolled);
  EXPECT_EQ(task_column(empty, "status"), "queued");
  EXPECT_EQ(task_column(empty, "updated_at"), empty.updated_at);

  const AgentTask task = new_task();
  new_run(task);
  ASSERT_TRUE(update_task_status_from_runs(db(), task.id));
  const std::string first = task_column(task, "updated_at");
  next_millisecond();
  ASSERT_EQ(*update_task_status_from_runs(db(), task.id), TaskStatus::Running);
  EXPECT_GT(task_column(task, "updated_at"), first);
}

TEST_F(RunStatusTest, OnlyAFinishedRunIsMarkedCleanedAndKeepsItsFirstCleanUpTime) {
  const AgentRun run = new_run(new_task());
  execute("UPDATE agent_runs SET status = 'running', pid = 77 WHERE id = ?", run.id);
  EXPECT_FALSE(*mark_agent_run_cleaned(db(), run.id));
  EXPECT_EQ(reload(run).pid, 77);

  for (const std::string_view status : {"completed", "failed", "cancelled"}) {
    execute("UPDATE agent_runs SET status = ?, pid = 77, cleaned_at = NULL WHERE id = ?", status, run.id);
    EXPECT_TRUE(*mark_agent_run_cleaned(db(), run.id)) << status;
    const AgentRun cleaned = reload(run);
    EXPECT_EQ(cleaned.pid, std::nullopt) << status;
    ASSERT_TRUE(cleaned.cleaned_at) << status;
    next_millisecond();
    EXPECT_TRUE(*mark_agent_run_cleaned(db(), run.id));
    EXPECT_EQ(reload(run).cleaned_at, cleaned.cleaned_at) << status;
  }
  EXPECT_FALSE(*mark_agent_run_cleaned(db(), "no-such-run"));
}

TEST(StatusPredicatesTest, TheAllTestsHoldForNoRuns) {
  const std::vector<std::string> none;
  EXPECT_TRUE(all_statuses_completed(none));
  EXPECT_TRUE(all_statuses_cancelled(none));
  EXPECT_FALSE(any_status_is_hibernated(none));
  const std::vector<std::string> mixed{"completed", "hibernated"};
  EXPECT_TRUE(any_status_is_hibernated(mixed));
  EXPECT_FALSE(all_statuses_completed(mixed));
}

}  // namespace
}  // namespace brindlemoor::runs

namespace brindlemoor::runs {
namespace {

TEST(RunStatusGroupsTest, LiveAndFinishedFollowThePosition) {
  using enum AgentRunStatus;
  for (const auto status : {Queued, Preparing, Running}) EXPECT_TRUE(is_live_run_status(status));
  for (const auto status : {Completed, Failed, Cancelled}) EXPECT_TRUE(is_finished_run_status(status));
  EXPECT_FALSE(is_live_run_status(Hibernated) || is_finished_run_status(Hibernated));
  for (std::size_t position = 0; position < 7; ++position) {
    const auto status = static_cast<AgentRunStatus>(position);
    EXPECT_EQ(storage::parse_agent_run_status_text(agent_run_status_text(status)), status);
  }
}

class RunStateWritesTest : public test::RunStoreTest {
 protected:
  AgentRun stored_as(std::string_view status, bool cleaned = false, std::string_view worktree = "/wt/x") {
    const AgentRun run = new_run(new_task());
    execute(
        "UPDATE agent_runs SET status = ?, worktree_path = ?, cleaned_at = CASE WHEN ? THEN 'then' END, pid = 9, "
        "exit_code = 1, finished_at = 'end', needs_input = 1, unread = 1 WHERE id = ?",
        status, worktree, cleaned ? 1 : 0, run.id);
    return run;
  }
};

TEST_F(RunStateWritesTest, OnlyACompletedRunIsMarkedAppliedAndKeepsItsFirstTime) {
  for (const std::string_view status : {"queued", "preparing", "running", "hibernated", "failed", "cancelled"}) {
    const AgentRun run = stored_as(status);
    EXPECT_FALSE(*mark_agent_run_applied(db(), run.id)) << status;
    EXPECT_EQ(reload(run).applied_at, std::nullopt) << status;
  }
  const AgentRun run = stored_as("completed");
  EXPECT_TRUE(*mark_agent_run_applied(db(), run.id));
  const auto first = reload(run).applied_at;
  ASSERT_TRUE(first);
  std::this_thread::sleep_for(std::chrono::milliseconds(5));
  // Reopened by a reply and completed again, it is still applied at its first time.
  ASSERT_TRUE(*mark_agent_run_hibernated(db(), run.id));
  execute("UPDATE agent_runs SET status = 'completed' WHERE id = ?", run.id);
  EXPECT_TRUE(*mark_agent_run_applied(db(), run.id));
  EXPECT_EQ(reload(run).applied_at, first);
  EXPECT_FALSE(*mark_agent_run_applied(db(), "no-such-run"));
}

TEST_F(RunStateWritesTest, OnlyAStoppedRunWithItsWorktreeIsReopenedAsHibernated) {
  struct Case {
    std::string_view status;
    bool cleaned;
    std::string_view worktree;
    bool reopened;
  };
  const Case cases[] = {
      {"completed", false, "/wt/x", true}, {"failed", false, "/wt/x", true},   {"hibernated", false, "/wt/x", true},
      {"cancelled", false, "/wt/x", false}, {"queued", false, "/wt/x", false}, {"preparing", false, "/wt/x", false},
      {"running", false, "/wt/x", false},  {"completed", true, "/wt/x", false}, {"failed", false, "", false},
  };
  for (const auto& [status, cleaned, worktree, reopened] : cases) {
    const AgentRun run = stored_as(status, cleaned, worktree);
    const AgentRun before = reload(run);
    EXPECT_EQ(*mark_agent_run_hibernated(db(), run.id), reopened) << status << cleaned << worktree;
    const AgentRun after = reload(run);
    if (!reopened) {
      EXPECT_EQ(after.status, before.status);
      EXPECT_EQ(after.pid, 9);
      continue;
    }
    EXPECT_EQ(after.status, AgentRunStatus::Hibernated);
    EXPECT_EQ(after.pid, std::nullopt);
    EXPECT_EQ(after.exit_code, std::nullopt);
    EXPECT_EQ(after.finished_at, std::nullopt);
    EXPECT_FALSE(after.needs_input);
    EXPECT_TRUE(after.unread);
    EXPECT_EQ(after.worktree_path, "/wt/x");
  }
  EXPECT_FALSE(*mark_agent_run_hibernated(db(), "no-such-run"));
}

TEST_F(RunStateWritesTest, AStatusOutsideTheSevenExactWordsCannotBeLoaded) {
  for (const std::string_view status : {"Completed", "canceled", "running ", ""}) {
    const AgentRun run = stored_as(status);
    const auto loaded = load_agent_run(db(), run.id);
    ASSERT_FALSE(loaded) << status;
    EXPECT_EQ(loaded.error().kind, storage::StorageErrorKind::DataInvalid) << status;
  }
}

}  // namespace
}  // namespace brindlemoor::runs
