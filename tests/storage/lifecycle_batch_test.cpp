#include "storage/tables/lifecycle_batch.hpp"

#include "storage/migrations/schema.hpp"

#include "fixtures/temp_dir.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <future>
#include <memory>
#include <set>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace brindlemoor::storage {
namespace {

std::shared_ptr<DatabaseHandle> open_with_schema(const std::filesystem::path& path) {
  auto connection = Connection::open(path);
  EXPECT_TRUE(connection);
  EXPECT_TRUE((*connection)->execute_batch("PRAGMA foreign_keys = ON;"));
  auto applied = (*connection)->execute_batch(schema_text());
  EXPECT_TRUE(applied) << applied.error().detail;
  EXPECT_TRUE((*connection)
                  ->execute_batch("INSERT INTO workspaces (id, path, name, branch, head_commit, last_opened_at) "
                                  "VALUES ('ws', '/ws', 'ws', 'main', 'abc', '2024-05-01T00:00:00.000Z')"));
  return std::make_shared<DatabaseHandle>(path, std::move(*connection));
}

void run_sql(DatabaseHandle& handle, std::string_view sql) {
  auto db = lock_database(handle);
  ASSERT_TRUE(db);
  auto done = db->connection().execute_batch(sql);
  ASSERT_TRUE(done) << sql << ": " << done.error().detail;
}

std::string insert_task(std::string_view id, std::string_view created_at) {
  return fmt::format(
      "INSERT INTO tasks (id, workspace_id, prompt, status, created_at, updated_at) "
      "VALUES ('{0}', 'ws', 'prompt of {0}', 'running', '{1}', '{1}');",
      id, created_at);
}

std::string insert_run(std::string_view id, std::string_view task_id, std::string_view started_at) {
  return fmt::format(
      "INSERT INTO agent_runs (id, task_id, agent, status, started_at) VALUES ('{}', '{}', 'codex', 'running', '{}');",
      id, task_id, started_at);
}

// Output chunks or events with the sequences `count` down to 1, inserted
// newest first so that their rowids run against their sequence.
std::string insert_output(std::string_view run_id, int count) {
  return fmt::format(
      "WITH RECURSIVE n(i) AS (SELECT {1} UNION ALL SELECT i - 1 FROM n WHERE i > 1) "
      "INSERT INTO run_output (id, run_id, sequence, occurred_at, stream, text) "
      "SELECT '{0}-out-' || i, '{0}', i, 'T', 'stdout', 'line ' || i FROM n;",
      run_id, count);
}

std::string insert_events(std::string_view run_id, int count) {
  return fmt::format(
      "WITH RECURSIVE n(i) AS (SELECT {1} UNION ALL SELECT i - 1 FROM n WHERE i > 1) "
      "INSERT INTO agent_run_events (id, run_id, sequence, occurred_at, kind, payload_json) "
      "SELECT '{0}-ev-' || i, '{0}', i, 'T', 'assistant-delta', json_object('n', i) FROM n;",
      run_id, count);
}

std::string insert_check(std::string_view run_id, std::string_view check_id) {
  return fmt::format(
      "INSERT INTO kilnmark_check_results (run_id, check_id, label, command, required, status) "
      "VALUES ('{0}', '{1}', '{1}', 'make {1}', 1, 'passed');",
      run_id, check_id);
}

// Counts the statements that start running on the handle's connection, and
// the texts they were prepared from.
class StatementCounter {
 public:
  explicit StatementCounter(DatabaseHandle& handle) : handle_(handle) { trace(&count_one, &seen_); }
  ~StatementCounter() { trace(nullptr, nullptr); }
  int count() const { return seen_.count; }
  std::size_t texts() const { return seen_.texts.size(); }

 private:
  struct Seen {
    int count = 0;
    std::set<std::string> texts;
  };
  static int count_one(unsigned, void* seen, void*, void* text) {
    auto& into = *static_cast<Seen*>(seen);
    ++into.count;
    into.texts.emplace(static_cast<const char*>(text));
    return 0;
  }
  void trace(int (*callback)(unsigned, void*, void*, void*), void* context) {
    auto db = lock_database(handle_);
    ASSERT_TRUE(db);
    sqlite3_trace_v2(db->connection().raw(), callback ? SQLITE_TRACE_STMT : 0, callback, context);
  }

  DatabaseHandle& handle_;
  Seen seen_;
};

std::vector<std::string> ids_of(const auto& records) {
  std::vector<std::string> ids;
  for (const auto& record : records) ids.push_back(record.id);
  return ids;
}

class RecentTasks : public ::testing::Test {
 protected:
  testing::TempDir dir;
  std::shared_ptr<DatabaseHandle> handle = open_with_schema(dir / "db.sqlite");
};

TEST_F(RecentTasks, StopAfterOneStatementWithoutTasksAndAfterTwoWithoutRuns) {
  {
    StatementCounter counter(*handle);
    auto tasks = load_recent_tasks_batch(*handle);
    ASSERT_TRUE(tasks) << tasks.error().detail;
    EXPECT_TRUE(tasks->empty());
    EXPECT_EQ(counter.count(), 1);
  }
  run_sql(*handle, insert_task("task-1", "T1") + insert_task("task-2", "T2"));
  StatementCounter counter(*handle);
  auto tasks = load_recent_tasks_batch(*handle);
  ASSERT_TRUE(tasks) << tasks.error().detail;
  EXPECT_EQ(ids_of(*tasks), (std::vector<std::string>{"task-2", "task-1"}));
  EXPECT_TRUE(tasks->front().runs.empty());
  EXPECT_EQ(counter.count(), 2);
}

TEST_F(RecentTasks, KeepTheFiveHundredNewestNewestFirst) {
  run_sql(*handle,
          "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 501) "
          "INSERT INTO tasks (id, workspace_id, prompt, status, created_at, updated_at) "
          "SELECT printf('task-%03d', i), 'ws', 'p', 'queued', printf('T%03d', i), 'T' FROM n ORDER BY random()");
  auto tasks = load_recent_tasks_batch(*handle);
  ASSERT_TRUE(tasks) << tasks.error().detail;
  ASSERT_EQ(tasks->size(), 500u);
  for (std::size_t i = 0; i < tasks->size(); ++i) EXPECT_EQ((*tasks)[i].created_at, fmt::format("T{:03}", 501 - i));
}

TEST_F(RecentTasks, AttachRunsAndTheirNewestOutputEventsAndChecksWithSixStatements) {
  run_sql(*handle,
          insert_task("task-a", "T2") + insert_task("task-b", "T1") +
              // Created in the order run-2, run-b, run-1, though run-1 started first.
              insert_run("run-2", "task-a", "S9") + insert_run("run-b", "task-b", "S5") +
              insert_run("run-1", "task-a", "S1") + insert_output("run-2", 301) + insert_events("run-2", 501) +
              insert_output("run-b", 2) +
              "INSERT INTO kilnmark_verifications (run_id, status, fingerprint) VALUES ('run-1', 'passed', 'fp');" +
              insert_check("run-1", "lint") + insert_check("run-1", "build") +
              // A check without a verification belongs nowhere.
              insert_check("run-b", "orphan"));

  StatementCounter counter(*handle);
  auto tasks = load_recent_tasks_batch(*handle);
  ASSERT_TRUE(tasks) << tasks.error().detail;
  // Tasks, runs, verifications and checks once; output and events once a run.
  EXPECT_EQ(counter.texts(), 6u);
  EXPECT_EQ(counter.count(), 4 + 2 * 3);

  ASSERT_EQ(ids_of(*tasks), (std::vector<std::string>{"task-a", "task-b"}));
  const auto& a_runs = (*tasks)[0].runs;
  const auto& b_runs = (*tasks)[1].runs;
  ASSERT_EQ(ids_of(a_runs), (std::vector<std::string>{"run-2", "run-1"}));
  ASSERT_EQ(ids_of(b_runs), (std::vector<std::string>{"run-b"}));

  const auto& run_2 = a_runs[0];
  ASSERT_EQ(run_2.output.size(), run_output_chunks_limit);
  for (std::size_t i = 0; i < run_2.output.size(); ++i) {
    EXPECT_EQ(run_2.output[i].sequence, static_cast<std::int64_t>(i) + 2);
  }
  EXPECT_EQ(run_2.output.front().text, "line 2");
  ASSERT_EQ(run_2.events.size(), run_events_limit);
  const auto first_event = static_cast<std::int64_t>(502 - run_events_limit);
  for (std::size_t i = 0; i < run_2.events.size(); ++i) {
    EXPECT_EQ(run_2.events[i].sequence, static_cast<std::int64_t>(i) + first_event);
  }
  EXPECT_EQ(run_2.events.front().payload, (nlohmann::json{{"n", first_event}}));
  EXPECT_FALSE(run_2.verification);

  const auto& run_1 = a_runs[1];
  EXPECT_TRUE(run_1.output.empty());
  EXPECT_TRUE(run_1.events.empty());
  ASSERT_TRUE(run_1.verification);
  EXPECT_EQ(run_1.verification->status, runs::KilnmarkCheckStatus::Passed);
  ASSERT_EQ(run_1.verification->checks.size(), 2u);
  EXPECT_EQ(run_1.verification->checks[0].check_id, "lint");
  EXPECT_EQ(run_1.verification->checks[1].check_id, "build");

  ASSERT_EQ(b_runs[0].output.size(), 2u);
  EXPECT_EQ(b_runs[0].output[0].sequence, 1);
  EXPECT_EQ(b_runs[0].output[1].sequence, 2);
  EXPECT_FALSE(b_runs[0].verification);
}

// However much a run stored, it shows the newest output within its byte
// budget, the oldest chunk shown cut to its tail at a character boundary,
// and the newest events that fit whole in theirs.
TEST_F(RecentTasks, ShowEachRunsNewestOutputAndEventsWithinTheirByteBudgets) {
  const auto budget = static_cast<std::size_t>(run_output_bytes_shown);
  const std::string euros = [] {
    std::string text;
    for (int i = 0; i < 3000; ++i) text += "\u20AC";
    return text;
  }();
  struct Case {
    std::string what;
    std::vector<std::string> stored;  // oldest first
    std::vector<std::string> shown;
  };
  const std::string newer(budget - 192, 'm');
  const std::vector<Case> cases = {
      {"small output whole", {"a", "b"}, {"a", "b"}},
      {"one chunk past the budget keeps its tail", {std::string(budget + 10, 'x') + "end"},
       {std::string(budget - 3, 'x') + "end"}},
      {"no character split", {euros}, {euros.substr(euros.size() - (budget / 3) * 3)}},
      {"the oldest shown cut, older ones left out",
       {"gone", std::string(300, 'o'), newer, std::string(100, 'n')},
       {std::string(92, 'o'), newer, std::string(100, 'n')}},
      {"a chunk filling the budget exactly is the oldest shown",
       {"gone", std::string(92, 'o'), newer, std::string(100, 'n')},
       {std::string(92, 'o'), newer, std::string(100, 'n')}},
      {"many 4 MiB chunks", std::vector<std::string>(3, std::string(4 << 20, 'y')), {std::string(budget, 'y')}},
  };
  std::string setup = insert_task("task", "T1");
  for (std::size_t c = 0; c < cases.size(); ++c) {
    setup += insert_run(fmt::format("run-{}", c), "task", fmt::format("S{}", c));
  }
  run_sql(*handle, setup);
  for (std::size_t c = 0; c < cases.size(); ++c) {
    auto db = lock_database(*handle);
    ASSERT_TRUE(db);
    for (std::size_t i = 0; i < cases[c].stored.size(); ++i) {
      auto insert = db->connection().prepare(
          "INSERT INTO run_output (id, run_id, sequence, occurred_at, stream, text) VALUES (?, ?, ?, 'T', 'stdout', ?)");
      ASSERT_TRUE(insert);
      ASSERT_TRUE(insert->bind_all(fmt::format("o-{}-{}", c, i), fmt::format("run-{}", c),
                                   static_cast<std::int64_t>(i + 1), cases[c].stored[i]));
      ASSERT_TRUE(insert->step());
    }
  }
  auto tasks = load_recent_tasks_batch(*handle);
  ASSERT_TRUE(tasks) << tasks.error().detail;
  const auto& runs = tasks->front().runs;
  ASSERT_EQ(runs.size(), cases.size());
  for (std::size_t c = 0; c < cases.size(); ++c) {
    std::vector<std::string> shown;
    for (const auto& chunk : runs[c].output) shown.push_back(chunk.text);
    EXPECT_EQ(shown, cases[c].shown) << cases[c].what;
  }
}

TEST_F(RecentTasks, ShowTheNewestEventsThatFitWholeInTheirBudget) {
  const auto budget = static_cast<std::size_t>(run_event_bytes_shown);
  const std::string third(budget / 3, 't');
  std::string setup = insert_task("task", "T1") + insert_run("many", "task", "S1") + insert_run("big", "task", "S2") +
                      insert_run("heavy", "task", "S3") + insert_events("many", 100) + insert_events("big", 2) +
                      insert_events("heavy", 5);
  setup += fmt::format("UPDATE agent_run_events SET text = '{}' WHERE run_id = 'big' AND sequence = 2;",
                       std::string(budget + 1, 'b'));
  // Three texts of a third of the budget and their payloads do not fit.
  setup += fmt::format("UPDATE agent_run_events SET text = '{}' WHERE run_id = 'heavy';", third);
  run_sql(*handle, setup);
  auto tasks = load_recent_tasks_batch(*handle);
  ASSERT_TRUE(tasks) << tasks.error().detail;
  const auto& runs = tasks->front().runs;
  ASSERT_EQ(ids_of(runs), (std::vector<std::string>{"many", "big", "heavy"}));
  ASSERT_EQ(runs[0].events.size(), run_events_limit);
  EXPECT_EQ(runs[0].events.back().sequence, 100);
  EXPECT_TRUE(runs[1].events.empty());
  ASSERT_EQ(runs[2].events.size(), 2u);
  EXPECT_EQ(runs[2].events.front().sequence, 4);
}

// For an answer that copies them, payloads stored in their compact form are
// kept as that text; others are parsed as ever, and one that is no object
// still fails the load.
TEST_F(RecentTasks, KeepCompactPayloadsAsTheirStoredText) {
  run_sql(*handle, insert_task("task-1", "T1") + insert_run("run-1", "task-1", "S1") + insert_events("run-1", 3) +
                       R"(UPDATE agent_run_events SET payload_json = '{ "b": 1, "a": 2 }' WHERE sequence = 2;)");
  auto tasks = load_recent_tasks_batch(*handle, EventPayloads::stored_text);
  ASSERT_TRUE(tasks) << tasks.error().detail;
  const auto& events = tasks->front().runs.front().events;
  ASSERT_EQ(events.size(), 3u);
  EXPECT_EQ(events[0].payload_text, R"({"n":1})");
  EXPECT_EQ(events[0].payload, nlohmann::json::object());
  EXPECT_EQ(events[1].payload_text, "");
  EXPECT_EQ(events[1].payload, (nlohmann::json{{"a", 2}, {"b", 1}}));
  run_sql(*handle, "UPDATE agent_run_events SET payload_json = '[]' WHERE sequence = 3;");
  EXPECT_FALSE(load_recent_tasks_batch(*handle, EventPayloads::stored_text));
}

TEST(RecentTasksFailures, OneUndecodableRowFailsTheWholeLoad) {
  struct Case {
    std::string_view what;
    std::string sql;
    std::string_view error_text;
  };
  const Case cases[] = {
      {"task status in another case", "UPDATE tasks SET status = 'Running'", "storage is unavailable"},
      {"run agent in another case", "UPDATE agent_runs SET agent = 'Codex'", "storage is unavailable"},
      {"array payload", "UPDATE agent_run_events SET payload_json = '[]'", "storage is unavailable"},
      {"check status with underscore",
       "INSERT INTO kilnmark_verifications (run_id, status, fingerprint) VALUES ('run-1', 'running', 'fp');" +
           insert_check("run-1", "lint") + "UPDATE kilnmark_check_results SET status = 'not_run'",
       "storage is unavailable"},
      {"task id that is not UTF-8", insert_task("x", "T0") + "UPDATE tasks SET id = CAST(x'ff' AS TEXT) WHERE id = 'x'",
       "storage data is invalid"},
  };
  for (const auto& c : cases) {
    testing::TempDir dir;
    auto handle = open_with_schema(dir / "db.sqlite");
    run_sql(*handle, insert_task("task-1", "T1") + insert_run("run-1", "task-1", "S1") + insert_events("run-1", 3));
    run_sql(*handle, c.sql);
    auto tasks = load_recent_tasks_batch(*handle);
    if (tasks) {
      ADD_FAILURE() << c.what << " was loaded";
      continue;
    }
    EXPECT_EQ(format_storage_error(tasks.error()), c.error_text) << c.what;
  }
}

TEST_F(RecentTasks, WaitForTheLockHeldElsewhere) {
  std::future<StorageResult<std::vector<runs::AgentTask>>> load;
  {
    auto db = lock_database(*handle);
    ASSERT_TRUE(db);
    load = std::async(std::launch::async, [&] { return load_recent_tasks_batch(*handle); });
    ASSERT_TRUE(db->connection().execute_batch(insert_task("task-1", "T1")));
  }
  auto tasks = load.get();
  ASSERT_TRUE(tasks) << tasks.error().detail;
  EXPECT_EQ(ids_of(*tasks), std::vector<std::string>{"task-1"});
}

TEST_F(RecentTasks, FailBusyOnAPoisonedLock) {
  try {
    auto db = lock_database(*handle);
    throw std::runtime_error("failed while holding the lock");
  } catch (const std::runtime_error&) {
  }
  auto tasks = load_recent_tasks_batch(*handle);
  ASSERT_FALSE(tasks);
  EXPECT_EQ(format_storage_error(tasks.error()), "storage is busy");
}

}  // namespace
}  // namespace brindlemoor::storage
