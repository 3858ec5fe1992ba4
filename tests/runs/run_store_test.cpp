#include "runs/store/stored_runs.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <fmt/format.h>

#include "run_test_support.hpp"
#include "runs/launch/run_launch.hpp"
#include "runs/store/run_status.hpp"
#include "teams/team_run_rows.hpp"
#include "workspaces/snapshot/task_json.hpp"

namespace brindlemoor::runs {
namespace {

using storage::StorageErrorKind;
using test::RunStoreTest;

TEST_F(RunStoreTest, AFreshTaskAndRunReadAsQueuedAndEmpty) {
  const AgentTask task = new_task();
  EXPECT_EQ(task.id.size(), 36u);
  EXPECT_EQ(task.created_at.size(), 24u);
  EXPECT_EQ(task.created_at, task.updated_at);
  const auto task_json = workspaces::write_agent_task<nlohmann::ordered_json>(task);
  EXPECT_EQ(task_json["runs"], nlohmann::ordered_json::array());
  EXPECT_TRUE(task_json["teamRunId"].is_null());
  EXPECT_EQ(task_json["status"], "queued");

  const AgentRun run = new_run(task, agents::AgentKind::Claude);
  auto loaded = load_task_locked(db(), task.id);
  ASSERT_TRUE(loaded && *loaded);
  ASSERT_EQ((*loaded)->runs.size(), 1u);
  const auto written = workspaces::write_agent_task<nlohmann::ordered_json>(**loaded)["runs"][0];
  EXPECT_EQ(written["id"], run.id);
  EXPECT_EQ(written["agent"], "claude");
  EXPECT_EQ(written["status"], "queued");
  for (const char* key : {"branchName", "worktreePath", "baseCommit"}) EXPECT_EQ(written[key], "") << key;
  EXPECT_EQ(written["unread"], false);
  EXPECT_EQ(written["needsInput"], false);
  EXPECT_EQ(written["output"], nlohmann::ordered_json::array());
  EXPECT_TRUE(written["verification"].is_null());
  EXPECT_TRUE(written["startedAt"].is_null());
  EXPECT_TRUE(written["pid"].is_null());
  EXPECT_FALSE(written.contains("events"));
}

TEST_F(RunStoreTest, RunsLoadInInsertionOrderAndUnknownIdsAreNone) {
  const AgentTask task = new_task();
  const AgentRun first = new_run(task);
  const AgentRun second = new_run(task);
  auto loaded = load_task_locked(db(), task.id);
  ASSERT_TRUE(loaded && *loaded);
  ASSERT_EQ((*loaded)->runs.size(), 2u);
  EXPECT_EQ((*loaded)->runs[0].id, first.id);
  EXPECT_EQ((*loaded)->runs[1].id, second.id);
  EXPECT_FALSE(*load_task_locked(db(), "missing"));
  EXPECT_FALSE(*load_agent_run(db(), "missing"));
}

TEST_F(RunStoreTest, ARunLoadsItsNewestEventsAndOutputOldestFirst) {
  const AgentRun run = new_run(new_task());
  sql(
      fmt::format("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 650) "
                  "INSERT INTO agent_run_events (id, run_id, sequence, occurred_at, kind, payload_json) "
                  "SELECT 'e' || i, '{0}', i, 't', 'runtime', '{{\"n\":' || i || '}}' FROM n;"
                  "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 301) "
                  "INSERT INTO run_output (id, run_id, sequence, occurred_at, stream, text) "
                  "SELECT 'o' || i, '{0}', i, 't', 'stdout', 'x' FROM n;",
                  run.id));
  const AgentRun loaded = reload(run);
  ASSERT_EQ(loaded.events.size(), 500u);
  EXPECT_EQ(loaded.events.front().sequence, 151);
  EXPECT_EQ(loaded.events.back().sequence, 650);
  EXPECT_EQ(loaded.events.back().payload, nlohmann::json({{"n", 650}}));
  ASSERT_EQ(loaded.output.size(), 300u);
  EXPECT_EQ(loaded.output.front().sequence, 2);
  EXPECT_EQ(loaded.output.back().sequence, 301);

  // A caller that asks for less reads the newest of what it asks, and the
  // record as it is.
  struct Case {
    std::string_view what;
    RunDetailsRead details;
    std::int64_t first_event;  // 0: none
    std::int64_t first_chunk;
  };
  const Case cases[] = {
      {"record alone", run_record_alone, 0, 0},
      {"events alone", run_events_alone, 151, 0},
      {"a launch", run_details_for_launch, 151, 301 - 23},
  };
  for (const auto& c : cases) {
    auto read = load_agent_run(db(), run.id, c.details);
    ASSERT_TRUE(read && *read) << c.what;
    const AgentRun& got = **read;
    EXPECT_EQ(got.events.empty() ? 0 : got.events.front().sequence, c.first_event) << c.what;
    EXPECT_EQ(got.events.empty() ? 0 : got.events.back().sequence, c.first_event == 0 ? 0 : 650) << c.what;
    EXPECT_EQ(got.output.empty() ? 0 : got.output.front().sequence, c.first_chunk) << c.what;
    EXPECT_EQ(got.output.empty() ? 0 : got.output.back().sequence, c.first_chunk == 0 ? 0 : 301) << c.what;
    AgentTask expected;
    expected.runs.push_back(loaded);
    expected.runs[0].events = got.events;
    expected.runs[0].output = got.output;
    AgentTask read_task;
    read_task.runs.push_back(got);
    EXPECT_EQ(workspaces::write_agent_task<nlohmann::ordered_json>(read_task),
              workspaces::write_agent_task<nlohmann::ordered_json>(expected))
        << c.what;
  }
}

TEST_F(RunStoreTest, ARunCarriesItsVerificationWithChecksInOrder) {
  const AgentRun run = new_run(new_task());
  execute("INSERT INTO kilnmark_verifications (run_id, status, fingerprint, started_at) VALUES (?, 'passed', 'f', 's')",
          run.id);
  execute(
      "INSERT INTO kilnmark_check_results (run_id, check_id, label, command, required, status, output) VALUES "
      "(?, 'b', 'B', 'make b', 2, 'passed', ''), (?, 'a', 'A', 'make a', 0, 'failed', 'out')",
      run.id, run.id);
  const AgentRun loaded = reload(run);
  ASSERT_TRUE(loaded.verification);
  EXPECT_EQ(loaded.verification->status, KilnmarkCheckStatus::Passed);
  ASSERT_EQ(loaded.verification->checks.size(), 2u);
  EXPECT_EQ(loaded.verification->checks[0].check_id, "b");
  EXPECT_TRUE(loaded.verification->checks[0].required);
  EXPECT_EQ(loaded.verification->checks[1].status, KilnmarkCheckStatus::Failed);
}

TEST_F(RunStoreTest, AnUnreadableStoredValueFailsTheWholeLoad) {
  struct Case {
    std::string name;
    std::string sql;
    StorageErrorKind kind;
  };
  const std::vector<Case> cases{
      {"capitalised status", "UPDATE agent_runs SET status = 'Running'", StorageErrorKind::DataInvalid},
      {"unknown agent", "UPDATE agent_runs SET agent = 'gemini-pro'", StorageErrorKind::DataInvalid},
      {"unknown stream",
       "INSERT INTO run_output (id, run_id, sequence, occurred_at, stream, text) "
       "SELECT 'o', id, 1, 't', 'stdin', 'x' FROM agent_runs",
       StorageErrorKind::DataInvalid},
      {"payload not JSON",
       "INSERT INTO agent_run_events (id, run_id, sequence, occurred_at, kind, payload_json) "
       "SELECT 'e', id, 1, 't', 'runtime', '{not json' FROM agent_runs",
       StorageErrorKind::DataInvalid},
      {"unknown check status",
       "INSERT INTO kilnmark_verifications (run_id, status, fingerprint) SELECT id, 'ok', 'f' FROM agent_runs",
       StorageErrorKind::DataInvalid},
      {"pid as text", "UPDATE agent_runs SET pid = 'abc'", StorageErrorKind::Sqlite},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    sql("DELETE FROM tasks");
    const AgentTask task = new_task();
    new_run(task);
    sql(c.sql);
    auto loaded = load_task_locked(db(), task.id);
    ASSERT_FALSE(loaded);
    EXPECT_EQ(loaded.error().kind, c.kind);
    if (c.kind == StorageErrorKind::DataInvalid) {
      EXPECT_EQ(storage::format_storage_error(loaded.error()), "storage data is invalid");
    }
  }
}

TEST_F(RunStoreTest, UnreadTwoReadsAsTrueAndDeletingATaskCascades) {
  const AgentTask task = new_task();
  const AgentRun run = new_run(task);
  execute("UPDATE agent_runs SET unread = 2 WHERE id = ?", run.id);
  EXPECT_TRUE(reload(run).unread);
  execute(
      "INSERT INTO run_output (id, run_id, sequence, occurred_at, stream, text) VALUES ('o', ?, 1, 't', 'stdout', 'x')",
      run.id);
  execute("DELETE FROM tasks WHERE id = ?", task.id);
  EXPECT_EQ(text_of("SELECT count(*) || '' FROM run_output WHERE run_id = ?", run.id), "0");
  EXPECT_EQ(text_of("SELECT count(*) || '' FROM agent_runs WHERE id = ?", run.id), "0");
}

TEST_F(RunStoreTest, TheTeamContextNamesTheWorkItemOfTheRun) {
  using teams::test::work_item_json;
  execute(
      "INSERT INTO team_runs (id, team_id, workspace_id, prompt, status, team_snapshot_json, work_items_json, "
      "created_at, updated_at) VALUES ('tr', 't', 'w', 'p', 'executing', ?, ?, 'c', 'u')",
      teams::test::frozen_team_json,
      "[" + work_item_json("wi-0") + "," + work_item_json("wi-1", "other") + "," + work_item_json("wi-2", "RUN") + "]");
  const AgentTask task = new_task("tr");
  const AgentRun run = new_run(task);
  execute(R"(UPDATE team_runs SET work_items_json = replace(work_items_json, 'RUN', ?))", run.id);

  auto context = load_task_with_team_context(*state, task.id, run.id);
  ASSERT_TRUE(context);
  EXPECT_EQ(context->run_id, run.id);
  EXPECT_EQ(context->task_id, task.id);
  EXPECT_EQ(context->team_run_id, "tr");
  EXPECT_EQ(context->work_item_id, "wi-2");
  EXPECT_EQ(context->workspace_id, "w");

  auto without_run = load_task_with_team_context(*state, task.id, std::nullopt);
  ASSERT_TRUE(without_run);
  EXPECT_FALSE(without_run->run_id);
  EXPECT_FALSE(without_run->work_item_id);

  // A team run that is gone still gives the task's own context.
  sql("DELETE FROM team_runs");
  auto gone = load_task_with_team_context(*state, task.id, run.id);
  ASSERT_TRUE(gone);
  EXPECT_EQ(gone->team_run_id, "tr");
  EXPECT_FALSE(gone->work_item_id);

  EXPECT_FALSE(load_task_with_team_context(*state, "missing", std::nullopt));
}

TEST(RunStatusNameTest, NamesAreTheStoredWords) {
  EXPECT_EQ(agent_run_status_name(AgentRunStatus::Preparing), nlohmann::json("preparing"));
  EXPECT_EQ(agent_run_status_name(AgentRunStatus::Cancelled), nlohmann::json("cancelled"));
  EXPECT_EQ(task_status_text(TaskStatus::Hibernated), "hibernated");
}

}  // namespace
}  // namespace brindlemoor::runs
