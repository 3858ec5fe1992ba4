#include "routines/routine_runner.hpp"

#include <gtest/gtest.h>

#include <thread>

#include <fmt/format.h>

#include "routine_test_support.hpp"
#include "threads/store/thread_store.hpp"

namespace brindlemoor::routines::test {
namespace {

using std::chrono::seconds;

class RoutineRunner : public RoutineTest {
 protected:
  // An enabled task routine of "w" stored as the runner finds it.
  capabilities::Routine stored_routine(std::string name, std::optional<std::string> next_fire_at) {
    capabilities::Routine r;
    r.id = support::new_uuid_text();
    r.name = std::move(name);
    r.prompt = "Tidy the docs";
    r.workspace_id = "w";
    r.agent = "codex";
    r.execution_mode = "terminal";
    r.schedule_kind = "interval";
    r.schedule_value = "60";
    r.timezone = "UTC";
    r.permission_mode = "review";
    r.overlap_policy = "skip";
    r.catchup_policy = "coalesce";
    r.enabled = true;
    r.next_fire_at = std::move(next_fire_at);
    r.created_at = r.updated_at = support::now_rfc3339_offset();
    EXPECT_TRUE(capabilities::store_routine(db(), r));
    return r;
  }
  void add_run(const capabilities::Routine& r, std::string id, std::string status, std::string created_at,
               std::optional<std::string> task_id = std::nullopt,
               std::optional<std::string> started_at = std::nullopt) {
    execute("INSERT INTO routine_runs (id, routine_id, scheduled_at, started_at, status, trigger_reason, task_id, "
            "created_at) VALUES (?, ?, ?, ?, ?, 'schedule', ?, ?)",
            id, r.id, created_at, started_at, status, task_id, created_at);
  }
  void pass() { run_routine_runner_pass(*state, services.get()); }
  capabilities::RoutineRun run(const std::string& id) {
    const auto runs = capabilities::list_routine_runs(db(), std::nullopt);
    for (const auto& r : runs.value()) {
      if (r.id == id) return r;
    }
    ADD_FAILURE() << "no run " << id;
    return {};
  }
  std::string completed_task() {
    const auto task = new_task();
    execute("UPDATE tasks SET status = 'completed' WHERE id = ?", task.id);
    return task.id;
  }
};

TEST_F(RoutineRunner, ADueRoutineFiresUnlessItIsTooLateToCatchUp) {
  const auto on_time = stored_routine("On time", time_from_now(seconds(-30)));
  const auto late = stored_routine("Late", time_from_now(seconds(-90)));
  const auto later = stored_routine("Not yet", time_from_now(seconds(300)));
  for (const auto& r : {on_time, late}) {
    execute("UPDATE routines SET catchup_policy = 'skip' WHERE id = ?", r.id);
  }
  auto disabled = stored_routine("Disabled", time_from_now(seconds(-30)));
  execute("UPDATE routines SET enabled = 0 WHERE id = ?", disabled.id);
  pass();

  ASSERT_EQ(runs_of(on_time.id).size(), 1U);
  EXPECT_EQ(runs_of(on_time.id)[0].trigger_reason, "schedule");
  EXPECT_EQ(runs_of(on_time.id)[0].status, "running");
  EXPECT_TRUE(runs_of(late.id).empty());
  EXPECT_TRUE(runs_of(later.id).empty());
  EXPECT_TRUE(runs_of(disabled.id).empty());
  for (const auto& name : {"On time", "Late"}) {
    SCOPED_TRACE(name);
    const auto fired = routine(name);
    ASSERT_TRUE(fired.last_fire_at && fired.next_fire_at);
    const auto next = support::parse_rfc3339(*fired.next_fire_at);
    EXPECT_GT(*next, std::chrono::system_clock::now() + std::chrono::minutes(55));
  }
  EXPECT_EQ(routine("Not yet").last_fire_at, std::nullopt);
}

TEST_F(RoutineRunner, RunsSettleByTheirTaskOrTheirAge) {
  const auto r = stored_routine("Settled", std::nullopt);
  execute("UPDATE routines SET consecutive_failures = 2 WHERE id = ?", r.id);
  add_run(r, "done", "running", time_from_now(seconds(-10)), completed_task());
  const auto other = stored_routine("Starting", std::nullopt);
  add_run(other, "interrupted", "starting", time_from_now(seconds(-121)), std::nullopt,
          time_from_now(seconds(-121)));
  const auto young = stored_routine("Young", std::nullopt);
  add_run(young, "young", "starting", time_from_now(seconds(-119)), std::nullopt, time_from_now(seconds(-119)));
  pass();

  const auto done = run("done");
  EXPECT_EQ(done.status, "completed");
  EXPECT_TRUE(done.finished_at);
  EXPECT_EQ(routine("Settled").consecutive_failures, 0);
  const auto interrupted = run("interrupted");
  EXPECT_EQ(interrupted.status, "failed");
  EXPECT_EQ(interrupted.error, "The routine launch was interrupted before a task was created.");
  EXPECT_EQ(routine("Starting").consecutive_failures, 1);
  EXPECT_EQ(run("young").status, "starting");
}

TEST_F(RoutineRunner, AThreadRunFollowsItsThread) {
  const auto r = stored_routine("Thread", std::nullopt);
  threads::WorkspaceThread thread;
  thread.id = support::new_uuid_text();
  thread.workspace_id = "w";
  thread.tab_id = "tab";
  thread.title = "Thread";
  thread.status = threads::ThreadStatus::waiting_input;
  thread.worktree_path = (dir / "worktree").string();
  thread.branch_name = "brindlemoor/thread";
  thread.base_commit = "abc";
  thread.created_at = thread.updated_at = support::now_rfc3339();
  ASSERT_TRUE(threads::insert_workspace_thread(db(), thread));
  execute("INSERT INTO routine_runs (id, routine_id, scheduled_at, status, trigger_reason, thread_id, created_at) "
          "VALUES ('thread-run', ?, 'x', 'running', 'manual', ?, 'x')",
          r.id, thread.id);

  const std::tuple<std::string_view, std::string, std::optional<std::string>> steps[] = {
      {"waiting-input", "needs-review", "The thread paused for input or approval."},
      {"running", "running", std::nullopt},
      {"idle", "completed", std::nullopt},
  };
  for (const auto& [thread_status, run_status, error] : steps) {
    SCOPED_TRACE(thread_status);
    execute("UPDATE workspace_threads SET status = ? WHERE id = ?", thread_status, thread.id);
    pass();
    const auto settled = run("thread-run");
    EXPECT_EQ(settled.status, run_status);
    EXPECT_EQ(settled.error, error);
    EXPECT_EQ(settled.thread_id, thread.id);
    EXPECT_EQ(settled.finished_at.has_value(), run_status == "completed");
  }
}

TEST_F(RoutineRunner, AnInFlightRunIsSettledHoweverManyNewerRunsThereAre) {
  const auto waiting = stored_routine("Waiting", std::nullopt);
  add_run(waiting, "waiting", "needs-review", "2025-01-01T00:00:00+00:00", completed_task());
  const auto busy = stored_routine("Busy", std::nullopt);
  for (int i = 0; i < 105; ++i) {
    add_run(busy, "busy-" + std::to_string(i), "completed", fmt::format("2025-02-01T00:{:02}:{:02}+00:00", i / 60, i % 60));
  }
  pass();

  EXPECT_EQ(text_of("SELECT status FROM routine_runs WHERE id = ?", "waiting"), "completed");
  const auto kept = runs_of(busy.id);
  EXPECT_EQ(kept.size(), 100U);
  EXPECT_EQ(kept.back().id, "busy-5");
}

TEST_F(RoutineRunner, AQueuedRoutineWaitsForItsRunAndFiresInThePassThatEndsIt) {
  const std::string due = time_from_now(seconds(-10));
  const auto r = stored_routine("Queued", due);
  execute("UPDATE routines SET overlap_policy = 'queue-one' WHERE id = ?", r.id);
  const auto task = new_task();
  add_run(r, "in-flight", "running", time_from_now(seconds(-60)), task.id);
  pass();
  EXPECT_EQ(routine("Queued").next_fire_at, due);
  EXPECT_EQ(runs_of(r.id).size(), 1U);

  execute("UPDATE tasks SET status = 'completed' WHERE id = ?", task.id);
  pass();
  const auto runs = runs_of(r.id);
  ASSERT_EQ(runs.size(), 2U);
  EXPECT_EQ(run("in-flight").status, "completed");
  EXPECT_EQ(runs.front().status, "running");
  EXPECT_EQ(runs.front().scheduled_at, due);
  EXPECT_NE(routine("Queued").next_fire_at, due);
}

TEST_F(RoutineRunner, TheStopFlagEndsTheRunner) {
  const auto r = stored_routine("Soon", time_from_now(seconds(-1)));
  auto stop = std::make_shared<RoutineRunnerStopFlag>();
  std::thread runner([&] { run_routine_runner(fixture.app(), stop); });
  // The first pass comes at once.
  EXPECT_TRUE(eventually([&] { return routine("Soon").last_fire_at.has_value(); }));
  EXPECT_EQ(runs_of(r.id).size(), 1U);
  stop->stopped.store(true);
  runner.join();
}

TEST_F(RoutineRunner, AStopWhileTheRunnerWaitsEndsItBeforeTheNextPass) {
  const auto r = stored_routine("Soon", time_from_now(seconds(-1)));
  auto stop = std::make_shared<RoutineRunnerStopFlag>();
  std::thread runner([&] { run_routine_runner(fixture.app(), stop); });
  EXPECT_TRUE(eventually([&] { return routine("Soon").last_fire_at.has_value(); }));
  stop->stopped.store(true);
  // Well inside the 20-second wait: the store wakes the runner.
  const auto stopping = std::chrono::steady_clock::now();
  runner.join();
  EXPECT_LT(std::chrono::steady_clock::now() - stopping, seconds(10));
  EXPECT_EQ(runs_of(r.id).size(), 1U);
}

}  // namespace
}  // namespace brindlemoor::routines::test
