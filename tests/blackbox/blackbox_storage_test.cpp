#include <chrono>
#include <limits>

#include <fmt/format.h>

#include "blackbox/blackbox_storage.hpp"
#include "blackbox_test_database.hpp"
#include "support/text/time_text.hpp"

namespace brindlemoor::blackbox::test {
namespace {

using nlohmann::json;
using namespace std::chrono;

constexpr std::string_view storage_busy =
    R"({"code":"STORAGE_BUSY","message":"Persistent workspace storage could not be updated."})";

std::string days_ago(int days) { return support::rfc3339_utc_millis(system_clock::now() - hours(24 * days)); }

class BlackboxStorage : public BlackboxDatabase {
 protected:
  json diagnostics() { return fixture().answer("phase_ten_get_blackbox_storage_diagnostics", json::object()); }
  json cleanup() { return fixture().answer("phase_ten_cleanup_blackbox_history", json::object()); }
  std::optional<std::string> last_cleanup() {
    return storage::read_runtime_meta(database(), storage::meta_keys::blackbox_last_cleanup_at).value();
  }
};

TEST_F(BlackboxStorage, AnEmptyLogAndNoRetentionPeriod) {
  EXPECT_EQ(fixture().call_request("phase_ten_get_blackbox_storage_diagnostics", json::array()).answer.json,
            R"({"eligibleBytes":0,"eligibleEventCount":0,"estimatedBytes":0,"eventCount":0,"lastCleanupAt":null,)"
            R"("newestAt":null,"oldestAt":null,"retentionDays":null,"workspaceUsage":[]})");
  insert_event("e", std::nullopt, 1, days_ago(400));
  auto cleaned = cleanup();
  EXPECT_EQ(cleaned["deletedEvents"], 0);
  EXPECT_EQ(cleaned["estimatedBytesReclaimed"], 0);
  EXPECT_EQ(std::string(cleaned["finishedAt"]).size(), 24U);
  EXPECT_EQ(last_cleanup(), std::nullopt);
  EXPECT_EQ(query("SELECT COUNT(*) FROM events"), 1);

  // Settings that are not JSON set no period either.
  store_settings("{not json");
  EXPECT_EQ(diagnostics()["retentionDays"], nullptr);
  EXPECT_EQ(cleanup()["deletedEvents"], 0);
}

TEST_F(BlackboxStorage, OnlyAnEmptyRecordIsARequest) {
  for (const auto& command : {"phase_ten_get_blackbox_storage_diagnostics", "phase_ten_cleanup_blackbox_history"}) {
    for (const json& request : {json{{"a", 1}}, json::array({1}), json(nullptr), json("x")}) {
      EXPECT_FALSE(fixture().call_request(command, request).plain_failure().empty()) << command << request.dump();
    }
    EXPECT_FALSE(fixture().call(command, json::object()).plain_failure().empty()) << command;
  }
}

TEST_F(BlackboxStorage, SizesCountTheBytesOfTheTextColumnsPerWorkspace) {
  run_sql(
      "INSERT INTO workspaces (id, path, name, branch, head_commit, last_opened_at) VALUES "
      "('wa', '/a', 'a', 'main', 'abc', 'T'), ('wb', '/b', 'b', 'main', 'abc', 'T'), "
      "('wc', '/c', 'c', 'main', 'abc', 'T')");
  // 36 + 0 + 24 + 17 + 5 + 10 + 2 bytes.
  insert_event(std::string(36, 'i'), std::nullopt, 1, "2025-03-01T12:00:00.000Z", "0123456789", "{}",
               "agent.run.started", "tasks");
  EXPECT_EQ(diagnostics()["estimatedBytes"], 94);
  run_sql("DELETE FROM events");

  int sequence = 0;
  auto add = [&](std::optional<std::string> workspace, int count, int first_day) {
    for (int i = 0; i < count; ++i) {
      ++sequence;
      insert_event(fmt::format("e{:02}", sequence), workspace, sequence, fmt::format("2025-03-{:02}T00:00:00.000Z", first_day + i));
    }
  };
  add("wb", 5, 1);
  add(std::nullopt, 5, 10);
  add("wa", 5, 20);
  add("wc", 6, 2);
  auto answer = diagnostics();
  EXPECT_EQ(answer["eventCount"], 21);
  EXPECT_EQ(answer["oldestAt"], "2025-03-01T00:00:00.000Z");
  EXPECT_EQ(answer["newestAt"], "2025-03-24T00:00:00.000Z");
  std::vector<json> order;
  for (const auto& group : answer["workspaceUsage"]) order.push_back(group["workspaceId"]);
  EXPECT_EQ(order, (std::vector<json>{"wc", nullptr, "wa", "wb"}));
  EXPECT_EQ(answer["workspaceUsage"][1].dump(),
            R"({"estimatedBytes":)" + std::to_string(5 * (3 + 24 + 17 + 12 + 17 + 2)) +
                R"(,"eventCount":5,"newestAt":"2025-03-14T00:00:00.000Z","oldestAt":"2025-03-10T00:00:00.000Z","workspaceId":null})");
}

TEST_F(BlackboxStorage, CleanUpDeletesWhatIsOlderThanTheRetentionPeriod) {
  store_settings(R"({"blackbox":{"retentionDays":30}})");
  insert_event("old", std::nullopt, 1, days_ago(40));
  insert_event("older-than-30", std::nullopt, 2, days_ago(31), "Agent run finished");
  insert_event("recent", std::nullopt, 3, days_ago(29));
  const auto before = diagnostics();
  EXPECT_EQ(before["retentionDays"], 30);
  EXPECT_EQ(before["eligibleEventCount"], 2);
  const std::int64_t two_oldest = query(fmt::format(
      "SELECT SUM({}) FROM events WHERE id IN ('old','older-than-30')", event_size_expression));
  EXPECT_EQ(before["eligibleBytes"], two_oldest);

  const auto cleaned = cleanup();
  EXPECT_EQ(cleaned["deletedEvents"], 2);
  EXPECT_EQ(cleaned["estimatedBytesReclaimed"], two_oldest);
  EXPECT_EQ(last_cleanup(), cleaned["finishedAt"].get<std::string>());
  EXPECT_EQ(query("SELECT COUNT(*) FROM events WHERE id = 'recent'"), 1);

  const auto after = diagnostics();
  EXPECT_EQ(after["eligibleEventCount"], 0);
  EXPECT_EQ(after["lastCleanupAt"], cleaned["finishedAt"]);

  // Nothing left to delete: the time still moves on.
  const auto again = cleanup();
  EXPECT_EQ(again["deletedEvents"], 0);
  EXPECT_EQ(again["estimatedBytesReclaimed"], 0);
  EXPECT_EQ(last_cleanup(), again["finishedAt"].get<std::string>());
}

// More events than one batch deletes, in two workspaces and none: the
// clean-up answers what one delete of them all answered, and leaves the
// newer events and their counts.
TEST_F(BlackboxStorage, ACleanUpInBatchesAnswersAsOneDelete) {
  store_settings(R"({"blackbox":{"retentionDays":30}})");
  run_sql(
      "INSERT INTO workspaces (id, path, name, branch, head_commit, last_opened_at) VALUES "
      "('wa', '/a', 'a', 'main', 'abc', 'T'), ('wb', '/b', 'b', 'main', 'abc', 'T')");
  run_sql(fmt::format(
      "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 9000) "
      "INSERT INTO events (id, workspace_id, sequence, occurred_at, type, source, summary) SELECT 'e' || i, "
      "CASE i % 3 WHEN 0 THEN 'wa' WHEN 1 THEN 'wb' END, i, CASE WHEN i % 4 = 0 THEN '{}' ELSE '{}' END, "
      "'agent.run.started', 'orchestrator', 'Agent run ' || i FROM n",
      days_ago(29), days_ago(40)));
  const std::int64_t older = query("SELECT COUNT(*) FROM events WHERE sequence % 4 <> 0");
  const std::int64_t older_bytes =
      query(fmt::format("SELECT SUM({}) FROM events WHERE sequence % 4 <> 0", event_size_expression));
  ASSERT_EQ(older, 6750);
  // Each delete notes its time, so that the finish the clean-up reports can
  // be held to its last batch rather than its first.
  run_sql(
      "CREATE TABLE deleted_at (at TEXT); CREATE TRIGGER note_deleted AFTER DELETE ON events BEGIN "
      "INSERT INTO deleted_at VALUES (strftime('%Y-%m-%dT%H:%M:%fZ', 'now')); END");

  const auto cleaned = cleanup();
  EXPECT_EQ(query("SELECT COUNT(*) FROM deleted_at"), older);
  const auto finished = cleaned["finishedAt"].get<std::string>();
  EXPECT_EQ(query(fmt::format("SELECT COUNT(*) FROM deleted_at WHERE at > '{}'", finished)), 0) << finished;
  EXPECT_EQ(cleaned["deletedEvents"], older);
  EXPECT_EQ(cleaned["estimatedBytesReclaimed"], older_bytes);
  EXPECT_EQ(last_cleanup(), cleaned["finishedAt"].get<std::string>());
  EXPECT_EQ(query("SELECT COUNT(*) FROM events"), 2250);
  EXPECT_EQ(query("SELECT COUNT(*) FROM events WHERE sequence % 4 <> 0"), 0);
  const auto after = diagnostics();
  EXPECT_EQ(after["eventCount"], 2250);
  EXPECT_EQ(after["eligibleEventCount"], 0);
  EXPECT_EQ(after["estimatedBytes"], query(fmt::format("SELECT SUM({}) FROM events", event_size_expression)));

  // The search indexes hold the kept events alone, merge again as they write,
  // and have nothing left that the batches put off.
  EXPECT_EQ(query("SELECT COUNT(*) FROM events_search WHERE events_search MATCH '\"agent run\"'"), 2250);
  EXPECT_EQ(query("SELECT COUNT(*) FROM events_search_short WHERE events_search_short MATCH '\"ru\"'"), 2250);
  for (std::string_view table : {"events_search_config", "events_search_short_config"}) {
    EXPECT_EQ(query(fmt::format("SELECT v FROM {} WHERE k = 'automerge'", table)), 4) << table;
    EXPECT_EQ(query(fmt::format("SELECT v FROM {} WHERE k = 'deletemerge'", table)), 10) << table;
  }
  auto db = storage::lock_database(database());
  ASSERT_TRUE(db);
  EXPECT_TRUE(
      storage::merge_blackbox_search(db->connection(), std::chrono::steady_clock::time_point::max()).value_or(false));
}

TEST_F(BlackboxStorage, PeriodsBeyondTheCalendarAreHeldAtItsEnds) {
  const auto now = sys_days{2025y / March / 1} + hours(12);
  EXPECT_EQ(blackbox_retention_cutoff(30, now), "2025-01-30T12:00:00.000Z");
  EXPECT_EQ(blackbox_retention_cutoff(0, now), "2025-03-01T12:00:00.000Z");
  EXPECT_EQ(blackbox_retention_cutoff(-1, now), "2025-03-02T12:00:00.000Z");
  EXPECT_EQ(blackbox_retention_cutoff(std::numeric_limits<std::int64_t>::max(), now), "0000-01-01T00:00:00.000Z");
  EXPECT_EQ(blackbox_retention_cutoff(std::numeric_limits<std::int64_t>::min(), now), "9999-12-31T23:59:59.999Z");
  EXPECT_EQ(blackbox_retention_cutoff(-3'000'000, now), "9999-12-31T23:59:59.999Z");

  insert_event("e1", std::nullopt, 1, days_ago(1));
  insert_event("e2", std::nullopt, 2, "9000-01-01T00:00:00.000Z");
  store_settings(R"({"blackbox":{"retentionDays":9223372036854775807}})");
  EXPECT_EQ(diagnostics()["eligibleEventCount"], 0);
  EXPECT_EQ(cleanup()["deletedEvents"], 0);
  store_settings(R"({"blackbox":{"retentionDays":-9223372036854775807}})");
  EXPECT_EQ(diagnostics()["eligibleEventCount"], 2);
  EXPECT_EQ(cleanup()["deletedEvents"], 2);
}

TEST_F(BlackboxStorage, ABusyDatabaseDeletesNothing) {
  store_settings(R"({"blackbox":{"retentionDays":0}})");
  insert_event("e1", std::nullopt, 1, days_ago(1));
  ASSERT_TRUE(storage::write_runtime_meta(database(), storage::meta_keys::blackbox_last_cleanup_at, "earlier"));
  {
    auto db = storage::lock_database(database());
    ASSERT_TRUE(db);
    ASSERT_TRUE(db->connection().set_busy_timeout(50));
  }
  auto other = storage::Connection::open(folder() / storage::database_file_name);
  ASSERT_TRUE(other);
  ASSERT_TRUE((*other)->execute_batch("BEGIN IMMEDIATE"));
  EXPECT_EQ(fixture().call_request("phase_ten_cleanup_blackbox_history", json::object()).answer.json, storage_busy);
  ASSERT_TRUE((*other)->execute_batch("ROLLBACK"));
  EXPECT_EQ(query("SELECT COUNT(*) FROM events"), 1);
  EXPECT_EQ(last_cleanup(), "earlier");
}

}  // namespace
}  // namespace brindlemoor::blackbox::test
