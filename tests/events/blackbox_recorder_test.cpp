#include "events/blackbox_recorder.hpp"

#include <gtest/gtest.h>

#include <string>

#include "events_database.hpp"
#include "storage/tables/runtime_meta.hpp"

namespace brindlemoor::events {
namespace {

using nlohmann::json;

class BlackboxRecorderTest : public test::EventsDatabase {
 protected:
  void store_settings(const json& blackbox) {
    ASSERT_TRUE(storage::write_runtime_meta(database(), storage::meta_keys::runtime_preferences,
                                            json{{"blackbox", blackbox}}.dump()));
  }

  void record_task_created(std::optional<std::string> workspace = "ws") {
    EventCorrelation correlation;
    correlation.task_id = "task";
    correlation.workspace_id = std::move(workspace);
    record_blackbox_event_three_fields(database(), correlation, "task.created", "orchestrator", "Agent task created",
                                       {"prompt", "fix it"}, {"status", "queued"}, {"agentCount", 2});
  }

  std::int64_t rows() { return query("SELECT COUNT(*) FROM events"); }
  std::string last_payload() { return query_text("SELECT payload_json FROM events ORDER BY sequence DESC LIMIT 1"); }
};

TEST_F(BlackboxRecorderTest, RecordsCompactSortedPayloads) {
  record_task_created();
  EXPECT_EQ(last_payload(), R"({"agentCount":2,"prompt":"fix it","status":"queued","taskId":"task"})");
  EXPECT_EQ(query_text("SELECT workspace_id FROM events"), "ws");
  EXPECT_EQ(query_text("SELECT summary FROM events"), "Agent task created");
  EXPECT_EQ(query("SELECT length(occurred_at) FROM events WHERE occurred_at LIKE '____-__-__T__:__:__.___Z'"), 24);
  EXPECT_EQ(query("SELECT length(id) FROM events"), 36);
}

TEST_F(BlackboxRecorderTest, ChecksTypeAndSourceByteByByte) {
  const EventCorrelation none;
  for (const char* type : {"Agent.run.finished", "agent_run.finished", "agent run", "agent.run.\u00E9"}) {
    record_blackbox_event_one_field(database(), none, type, "orchestrator", "s", {"status", "x"});
  }
  record_blackbox_event_one_field(database(), none, "agent.run.finished", "Team", "s", {"status", "x"});
  EXPECT_EQ(rows(), 0);
  record_blackbox_event_one_field(database(), none, "agent.run.finished", "orchestrator", "s", {"status", "x"});
  record_blackbox_event_one_field(database(), none, "", "", "s", {"status", "x"});
  EXPECT_EQ(rows(), 2);
  EXPECT_EQ(query("SELECT COUNT(*) FROM events WHERE workspace_id IS NULL"), 2);
}

TEST_F(BlackboxRecorderTest, FollowsTheSettingsOfEachEvent) {
  store_settings({{"recordPrompts", false}});
  record_task_created();
  EXPECT_EQ(last_payload(), R"({"agentCount":2,"status":"queued","taskId":"task"})");

  store_settings({{"recordPrompts", false}, {"recordStructuredPayloads", false}, {"recordFilePaths", false}});
  record_task_created();
  EXPECT_EQ(last_payload(), R"({"status":"queued","taskId":"task"})");

  store_settings({{"excludedWorkspaceIds", {"ws"}}});
  record_task_created();
  EXPECT_EQ(rows(), 2);
  record_task_created(std::nullopt);
  EXPECT_EQ(query("SELECT MAX(sequence) FROM events"), 3);

  // A list that does not decode leaves the defaults: nothing excluded, all kept.
  store_settings({{"excludedWorkspaceIds", {"ws", 3}}, {"recordPrompts", false}});
  record_task_created();
  EXPECT_EQ(last_payload(), R"({"agentCount":2,"prompt":"fix it","status":"queued","taskId":"task"})");
}

TEST_F(BlackboxRecorderTest, NumbersOverTheWholeLog) {
  for (int i = 0; i < 5; ++i) record_task_created();
  run_sql("DELETE FROM events WHERE sequence <= 3");
  record_task_created();
  EXPECT_EQ(query("SELECT MAX(sequence) FROM events"), 6);
  run_sql("DELETE FROM events");
  record_task_created();
  EXPECT_EQ(query("SELECT MAX(sequence) FROM events"), 1);
}

TEST_F(BlackboxRecorderTest, FieldsOverrideTheCorrelationAndAreFiltered) {
  const EventCorrelation correlation{"r1", "task", "tr", "wi", std::nullopt};
  EXPECT_EQ(build_event_correlation(correlation),
            (json{{"runId", "r1"}, {"taskId", "task"}, {"teamRunId", "tr"}, {"workItemId", "wi"}}));
  record_blackbox_event(database(), correlation, "agent.run.retried", "orchestrator", "Agent run retried",
                        {"runId", "r2"}, {"files", json::array({"a"})});
  EXPECT_EQ(last_payload(), R"({"files":["a"],"runId":"r2","taskId":"task","teamRunId":"tr","workItemId":"wi"})");

  const BlackboxRecording closed;
  EXPECT_TRUE(filter_blackbox_payload(closed, "checkpointId", 1));
  EXPECT_FALSE(filter_blackbox_payload(closed, "message", 1));
  EXPECT_FALSE(filter_blackbox_payload(closed, "worktreePath", 1));
  EXPECT_FALSE(filter_blackbox_payload(closed, "Status", 1));
  EXPECT_EQ(read_excluded_workspace_ids(json::array({"a", 1, "b"})), (std::vector<std::string>{"a", "b"}));
}

TEST_F(BlackboxRecorderTest, AnExcludedWorkspaceNeverTouchesTheDatabase) {
  BlackboxRecording settings;
  settings.excluded_workspace_ids = {"ws"};
  auto outcome = append_blackbox_event(database(), "id", "ws", "T", "t", "s", "x", json::object(), settings);
  ASSERT_TRUE(outcome);
  EXPECT_FALSE(*outcome);

  auto recorded = append_blackbox_event(database(), "id", "other-ws", "T", "t", "s", "x",
                                        json{{"status", "ok"}, {"prompt", "p"}}, settings);
  EXPECT_FALSE(recorded);  // foreign key: no such workspace
  recorded = append_blackbox_event(database(), "id", std::nullopt, "T", "t", "s", "x",
                                   json{{"status", "ok"}, {"prompt", "p"}}, settings);
  ASSERT_TRUE(recorded && *recorded);
  EXPECT_EQ((*recorded)->payload, (json{{"status", "ok"}}));
  EXPECT_EQ((*recorded)->sequence, 1);
}

TEST_F(BlackboxRecorderTest, SecretsInTheSummaryAndPayloadTextsAreMasked) {
  BlackboxRecording settings;
  settings.record_prompts = true;
  settings.record_structured_payloads = true;
  const auto recorded = append_blackbox_event(
      database(), "id", std::nullopt, "T", "t", "s", "Ran with GITHUB_TOKEN=ghp_abc",
      json{{"prompt", "use sk-ant-api03-xyz please"}, {"detail", {{"argv", {"--key", "AWS_SECRET_ACCESS_KEY=q"}}}}},
      settings);
  ASSERT_TRUE(recorded && *recorded);
  EXPECT_EQ((*recorded)->summary, "Ran with GITHUB_TOKEN=[redacted]");
  EXPECT_EQ((*recorded)->payload, (json{{"prompt", "use sk-[redacted] please"},
                                        {"detail", {{"argv", {"--key", "AWS_SECRET_ACCESS_KEY=[redacted]"}}}}}));
  auto db = storage::lock_database(database());
  auto row = db->connection().prepare("SELECT summary || payload_json FROM events");
  ASSERT_TRUE(row);
  const auto stepped = row->step();
  ASSERT_TRUE(stepped && *stepped);
  EXPECT_EQ(row->text(0).value_or("abc").find("abc"), std::string::npos);
}

TEST_F(BlackboxRecorderTest, ABusyDatabaseLosesTheEventQuietly) {
  auto other = storage::Connection::open(database().path());
  ASSERT_TRUE(other);
  ASSERT_TRUE((*other)->execute_batch("BEGIN IMMEDIATE"));
  {
    auto db = storage::lock_database(database());
    ASSERT_TRUE(db);
    ASSERT_TRUE(db->connection().set_busy_timeout(10));
  }
  record_task_created();
  ASSERT_TRUE((*other)->execute_batch("ROLLBACK"));
  EXPECT_EQ(rows(), 0);
}

}  // namespace
}  // namespace brindlemoor::events
