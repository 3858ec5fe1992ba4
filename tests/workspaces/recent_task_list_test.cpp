#include "workspaces/snapshot/recent_task_list.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <set>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "storage/engine/query_value.hpp"
#include "storage/tables/lifecycle_batch.hpp"
#include "workspace_test_support.hpp"
#include "workspaces/snapshot/desktop_snapshot_json.hpp"
#include "workspaces/snapshot/task_text_keeper.hpp"

namespace brindlemoor::workspaces {
namespace {

std::string insert_task(std::string_view id, std::string_view created_at) {
  return fmt::format(
      "INSERT INTO tasks (id, workspace_id, prompt, status, created_at, updated_at) "
      "VALUES ('{0}', 'w', 'prompt of {0}', 'running', '{1}', '{1}');",
      id, created_at);
}

std::string insert_run(std::string_view id, std::string_view task_id) {
  return fmt::format(
      "INSERT INTO agent_runs (id, task_id, agent, status, started_at) VALUES ('{}', '{}', 'codex', 'running', 'S');",
      id, task_id);
}

// Output and events written here by hand move their run's revision, as the
// stores' writes do.
std::string moved(std::string_view run_id) {
  return fmt::format("UPDATE agent_runs SET details_revision = details_revision + 1 WHERE id = '{}';", run_id);
}

std::string insert_output(std::string_view run_id, int sequence, std::string_view text) {
  return fmt::format(
             "INSERT INTO run_output (id, run_id, sequence, occurred_at, stream, text) "
             "VALUES ('{0}-o{1}-{2}', '{0}', {1}, 'T', 'stdout', '{2}');",
             run_id, sequence, text) +
         moved(run_id);
}

std::string insert_event(std::string_view run_id, int sequence) {
  return fmt::format(
             "INSERT INTO agent_run_events (id, run_id, sequence, occurred_at, kind, text, payload_json) "
             "VALUES ('{0}-e{1}', '{0}', {1}, 'T', 'assistant-delta', 'said {1}', json_object('n', {1}));",
             run_id, sequence) +
         moved(run_id);
}

constexpr int limit = static_cast<int>(storage::run_output_chunks_limit);

// As many output chunks as show of a run, from sequence 1.
std::string shown_output(std::string_view run_id) {
  return fmt::format(
      "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < {1}) "
      "INSERT INTO run_output (id, run_id, sequence, occurred_at, stream, text) "
      "SELECT '{0}-o' || i, '{0}', i, 'T', 'stdout', 'line ' || i FROM n;{2}",
      run_id, limit, moved(run_id));
}

class RecentTaskList : public ::testing::Test {
 protected:
  testing::TempDir dir;
  std::shared_ptr<core::ApplicationState> state = test::open_state(dir);
  storage::DatabaseHandle& db() { return *state->database; }

  SharedTaskList read_after(const SharedTaskList& before, std::string_view build = {},
                            const TakeLoadedTexts& take_loaded = {}) {
    auto db = storage::lock_database(*state->database);
    EXPECT_TRUE(db);
    auto list = read_recent_task_list(db->connection(), before, build, take_loaded);
    EXPECT_TRUE(list) << (list ? "" : list.error().detail);
    return list ? std::move(*list) : SharedTaskList();
  }

  std::string from_scratch() {
    auto stored = storage::load_recent_tasks_batch(db(), storage::EventPayloads::stored_text);
    EXPECT_TRUE(stored);
    return stored ? SharedTaskList(std::move(*stored)).text() : std::string();
  }

  std::int64_t kept_texts() {
    auto db = storage::lock_database(*state->database);
    auto count = storage::query_int64(db->connection(), "SELECT COUNT(*) FROM snapshot_task_texts");
    return count ? *count : -1;
  }
};

// Whether the list's task `id` came with its runs' rows read (not from a kept text).
bool read_whole(const SharedTaskList& list, std::string_view id) {
  for (std::size_t i = 0; i < list.size(); ++i) {
    if (list[i].id == id) return list.details_read(i);
  }
  ADD_FAILURE() << "no task " << id;
  return false;
}

// A program started again answers from the texts an earlier one kept what a
// list read from scratch answers, for the tasks whose rows did not change,
// in the build that kept them; the phone's detail and the value form read
// through such a task to its rows.
TEST_F(RecentTaskList, KeptTextsAnswerAsReadFromScratchWhileTheirRowsStay) {
  test::insert_workspace(db(), test::StoredRow("w"));
  std::string setup = insert_task("done", "T1") + insert_task("live", "T2") + insert_run("r1", "done") +
                      insert_run("r2", "live") + "UPDATE agent_runs SET status = 'completed' WHERE id = 'r1';";
  for (const auto* run : {"r1", "r2"}) {
    for (int sequence = 1; sequence <= 3; ++sequence) {
      setup += insert_output(run, sequence, fmt::format("line {} with \"quotes\"", sequence));
      setup += insert_event(run, sequence);
    }
  }
  test::run_sql(db(), setup);

  const SharedTaskList first = read_after(SharedTaskList(), "b1");
  keep_recent_task_texts(db(), first, "b1");
  EXPECT_EQ(kept_texts(), 1);  // a task with a running run changes still
  keep_recent_task_texts(db(), first, "b1");
  EXPECT_EQ(kept_texts(), 1);

  const SharedTaskList again = read_after(SharedTaskList(), "b1");
  EXPECT_EQ(again.text(), from_scratch());
  EXPECT_FALSE(read_whole(again, "done"));
  EXPECT_TRUE(read_whole(again, "live"));
  EXPECT_TRUE(read_whole(read_after(SharedTaskList(), "b2"), "done"));
  EXPECT_TRUE(read_whole(read_after(SharedTaskList()), "done"));

  {
    DesktopSnapshot kept;
    kept.tasks = again;
    DesktopSnapshot fresh;
    fresh.tasks = read_after(SharedTaskList());
    EXPECT_EQ(serialize_state_snapshot(kept)["tasks"], serialize_state_snapshot(fresh)["tasks"]);
    auto db = storage::lock_database(*state->database);
    auto detailed = with_task_details(db->connection(), again, "done");
    ASSERT_TRUE(detailed);
    EXPECT_TRUE(read_whole(*detailed, "done"));
    EXPECT_EQ(detailed->text(), again.text());
    for (const auto& task : *detailed) {
      if (task.id == "done") {
        EXPECT_EQ(task.runs.at(0).output.size(), 3U);
      }
    }
  }

  // A change to its rows: the text is not taken, neither by a new start nor
  // by a list read after the one that took it.
  test::run_sql(db(), insert_output("r1", 4, "line 4"));
  EXPECT_TRUE(read_whole(read_after(SharedTaskList(), "b1"), "done"));
  const SharedTaskList after = read_after(again, "b1");
  EXPECT_TRUE(read_whole(after, "done"));
  EXPECT_EQ(after.text(), from_scratch());

  // Another build's keeping drops the texts of the first; a removed task's
  // text goes with it.
  keep_recent_task_texts(db(), after, "b2");
  EXPECT_EQ(kept_texts(), 1);
  EXPECT_FALSE(read_whole(read_after(SharedTaskList(), "b2"), "done"));
  EXPECT_TRUE(read_whole(read_after(SharedTaskList(), "b1"), "done"));
  test::run_sql(db(), "DELETE FROM tasks WHERE id = 'done'");
  EXPECT_EQ(kept_texts(), 0);
}

// A keeper started on a database with kept texts loads them on a connection
// of its own, for one reading: that reading answers what a list read from
// scratch answers and takes no text whose rows changed after the load. A
// keeper with nothing to load, or stopped, keeps no reading waiting.
TEST_F(RecentTaskList, TextsLoadedAheadAreTakenOnceAndOnlyWhereTheirRowsStayed) {
  test::insert_workspace(db(), test::StoredRow("w"));
  std::string setup = insert_task("d1", "T1") + insert_task("d2", "T2") + insert_run("r1", "d1") +
                      insert_run("r2", "d2") + "UPDATE agent_runs SET status = 'completed';";
  for (const auto* run : {"r1", "r2"}) setup += insert_output(run, 1, "line 1") + insert_event(run, 1);
  test::run_sql(db(), setup);
  keep_recent_task_texts(db(), read_after(SharedTaskList(), "b1"), "b1");
  ASSERT_EQ(kept_texts(), 2);

  const TaskTextKeeper::Delays never{std::chrono::hours(1), std::chrono::hours(1)};
  TaskTextKeeper keeper(state->database, "b1", never);
  auto loaded = keeper.take_loaded();
  ASSERT_TRUE(loaded);
  EXPECT_EQ(loaded->size(), 2U);
  EXPECT_FALSE(keeper.take_loaded());

  test::run_sql(db(), insert_output("r2", 2, "line 2"));
  const SharedTaskList list = read_after(SharedTaskList(), "b1", [&] { return std::move(loaded); });
  EXPECT_EQ(list.text(), from_scratch());
  EXPECT_FALSE(read_whole(list, "d1"));
  EXPECT_TRUE(read_whole(list, "d2"));

  TaskTextKeeper without_build(state->database, "", never);
  EXPECT_FALSE(without_build.take_loaded());
  TaskTextKeeper stopped(state->database, "b1", never);
  stopped.stop();
  static_cast<void>(stopped.take_loaded());
}

// A write of the texts that fails is logged and keeps nothing: the texts
// stay to keep, and the next round, the keeper's too, offers and keeps them.
TEST_F(RecentTaskList, TextsWhoseWriteFailedAreOfferedAgain) {
  test::insert_workspace(db(), test::StoredRow("w"));
  test::run_sql(db(), insert_task("done", "T1") + insert_run("r1", "done") + insert_output("r1", 1, "line 1") +
                          "UPDATE agent_runs SET status = 'completed';");
  SharedTaskList list = read_after(SharedTaskList(), "b1");
  const TaskTextKeeper::Delays never{std::chrono::hours(1), std::chrono::hours(1)};
  for (const bool through_keeper : {false, true}) {
    test::run_sql(db(), "PRAGMA query_only = ON");
    ::testing::internal::CaptureStderr();
    keep_recent_task_texts(db(), list, "b1");
    const std::string log = ::testing::internal::GetCapturedStderr();
    test::run_sql(db(), "PRAGMA query_only = OFF");
    EXPECT_NE(log.find("Keeping 1 task texts failed"), std::string::npos) << log;
    EXPECT_EQ(kept_texts(), 0);
    ASSERT_TRUE(has_task_texts_to_keep(list));

    if (through_keeper) {
      TaskTextKeeper keeper(state->database, "b1", never);
      keeper.offer(list);
      keeper.stop();  // writes what waits
    } else {
      keep_recent_task_texts(db(), list, "b1");
    }
    EXPECT_EQ(kept_texts(), 1) << through_keeper;
    EXPECT_FALSE(has_task_texts_to_keep(list));
    test::run_sql(db(), "DELETE FROM snapshot_task_texts");
    list = read_after(SharedTaskList(), "b1");
  }
}

// After each commit the list read on the one before answers what a list read
// from scratch answers, and takes over from it, record and all, exactly the
// tasks the commit left alone.
TEST_F(RecentTaskList, AnswersAsReadFromScratchAndRereadsOnlyWhatEachCommitChanged) {
  test::insert_workspace(db(), test::StoredRow("w"));
  std::string setup = insert_task("t1", "T1") + insert_task("t2", "T2") + insert_task("t3", "T3") +
                      insert_run("r1", "t1") + insert_run("r2", "t2") + insert_run("r2b", "t2") +
                      insert_run("r3", "t3");
  for (const auto* run : {"r1", "r2", "r2b", "r3"}) {
    for (int sequence = 1; sequence <= 3; ++sequence) {
      setup += insert_output(run, sequence, fmt::format("line {}", sequence));
      setup += insert_event(run, sequence);
    }
  }
  test::run_sql(db(), setup);

  struct Step {
    std::string name;
    std::string sql;
    std::set<std::string> changed;
  };
  const std::vector<Step> steps = {
      {"a commit of something else", "INSERT INTO runtime_meta (key, value) VALUES ('other', '1')", {}},
      {"output added to one run", insert_output("r1", 4, "line 4"), {"t1"}},
      {"an event added to one of two runs", insert_event("r2b", 4), {"t2"}},
      {"a run's status changed", "UPDATE agent_runs SET status = 'completed', unread = 1 WHERE id = 'r3'", {"t3"}},
      {"output trimmed", "DELETE FROM run_output WHERE run_id = 'r1' AND sequence <= 2;" + moved("r1"), {"t1"}},
      {"events trimmed and added as many",
       "DELETE FROM agent_run_events WHERE run_id = 'r2' AND sequence = 1;" + insert_event("r2", 4),
       {"t2"}},
      {"an older chunk stored again with other text",
       "DELETE FROM run_output WHERE run_id = 'r3' AND sequence = 2;" + insert_output("r3", 2, "other"),
       {"t3"}},
      {"a verification added",
       "INSERT INTO kilnmark_verifications (run_id, status, fingerprint) VALUES ('r3', 'passed', 'fp');",
       {"t3"}},
      {"a check added",
       "INSERT INTO kilnmark_check_results (run_id, check_id, label, command, required, status) "
       "VALUES ('r3', 'lint', 'lint', 'make lint', 1, 'passed');",
       {"t3"}},
      {"a run removed", "DELETE FROM agent_runs WHERE id = 'r2b'", {"t2"}},
      {"a task's prompt changed", "UPDATE tasks SET prompt = 'again' WHERE id = 't2'", {"t2"}},
      {"a task added", insert_task("t4", "T4") + insert_run("r4", "t4") + insert_output("r4", 1, "new"), {"t4"}},
      {"a task removed", "DELETE FROM tasks WHERE id = 't1'", {}},
      {"a run's output removed", "DELETE FROM run_output WHERE run_id = 'r4';" + moved("r4"), {"t4"}},
      {"output appended and trimmed from the oldest",
       "DELETE FROM run_output WHERE run_id = 'r2' AND sequence = 1;" + insert_output("r2", 4, "line 4"),
       {"t2"}},
      {"an event appended and trimmed from the oldest",
       "DELETE FROM agent_run_events WHERE run_id = 'r3' AND sequence = 1;" + insert_event("r3", 4),
       {"t3"}},
      {"a surviving row stored again",
       "DELETE FROM run_output WHERE run_id = 'r2' AND sequence = 3;" + insert_output("r2", 3, "again"),
       {"t2"}},
      {"a row in the middle deleted and one appended",
       "DELETE FROM agent_run_events WHERE run_id = 'r3' AND sequence = 3;" + insert_event("r3", 5),
       {"t3"}},
      {"a task with a run at its shown output",
       insert_task("t5", "T5") + insert_run("r5", "t5") + shown_output("r5"),
       {"t5"}},
      {"output appended past what shows",
       insert_output("r5", limit + 1, "past 1") + insert_output("r5", limit + 2, "past 2"),
       {"t5"}},
      {"the oldest shown output deleted while older remains",
       "DELETE FROM run_output WHERE run_id = 'r5' AND sequence IN (3, 4);" + moved("r5"),
       {"t5"}},
      {"output trimmed from the oldest below what shows",
       "DELETE FROM run_output WHERE run_id = 'r5' AND sequence <= 5;" + moved("r5"),
       {"t5"}},
      {"a chunk past the output budget appended",
       insert_output("r5", limit + 3, std::string(static_cast<std::size_t>(storage::run_output_bytes_shown) + 10, 'x')),
       {"t5"}},
      {"a small chunk appended after it", insert_output("r5", limit + 4, "tail"), {"t5"}},
  };

  SharedTaskList before = read_after(SharedTaskList());
  EXPECT_EQ(before.text(), from_scratch());
  for (const auto& step : steps) {
    test::run_sql(db(), step.sql);
    const SharedTaskList after = read_after(before);
    EXPECT_EQ(after.text(), from_scratch()) << step.name;
    for (std::size_t i = 0; i < after.size(); ++i) {
      const runs::AgentTask* kept = nullptr;
      for (const auto& task : before) {
        if (task.id == after[i].id) kept = &task;
      }
      EXPECT_EQ(kept == &after[i], !step.changed.contains(after[i].id)) << step.name << ": " << after[i].id;
    }
    before = after;
  }
}

}  // namespace
}  // namespace brindlemoor::workspaces
