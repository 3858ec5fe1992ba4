// The run and task filters read the names the events keep, and answer what
// reading every payload answers: each expectation here is that plain scan.

#include <fmt/format.h>

#include "blackbox_test_database.hpp"
#include "storage/blackbox_search/blackbox_named_ids.hpp"
#include "support/text/lower_case.hpp"

namespace brindlemoor::blackbox::test::named {
namespace {

using nlohmann::json;
using EventIds = std::vector<std::string>;

constexpr std::string_view run_a = "0d9f8a52-31f4-4c1a-9a55-5a3e2f6b8c01";
constexpr std::string_view run_b = "1b2c3d4e-5f60-4a7b-8c9d-0e1f2a3b4c5d";
constexpr std::string_view run_c = "2c3d4e5f-6071-4b8c-9d0e-1f2a3b4c5d6e";
constexpr std::string_view task_t = "7a8b9c0d-1e2f-4a3b-8c4d-5e6f7a8b9c0d";
constexpr std::string_view task_u = "8b9c0d1e-2f3a-4b4c-9d5e-6f7a8b9c0d1e";
constexpr std::string_view nobody = "00000000-0000-4000-8000-000000000000";

// The filters as a scan of every payload writes them.
constexpr std::string_view run_scan =
    "CASE WHEN json_valid(payload_json) THEN (json_extract(payload_json, '$.runId') = ?1 OR "
    "json_extract(payload_json, '$.previousRunId') = ?1 OR json_extract(payload_json, '$.replacementRunId') = ?1) "
    "ELSE 0 END";
constexpr std::string_view task_scan =
    "CASE WHEN json_valid(payload_json) THEN (json_extract(payload_json, '$.taskId') = ?1 OR EXISTS (SELECT 1 FROM "
    "agent_runs WHERE agent_runs.task_id = ?1 AND (json_extract(events.payload_json, '$.runId') = agent_runs.id OR "
    "json_extract(events.payload_json, '$.previousRunId') = agent_runs.id OR "
    "json_extract(events.payload_json, '$.replacementRunId') = agent_runs.id))) ELSE 0 END";

struct Case {
  std::string_view run;
  std::string_view task;
  std::string_view query;
  std::string_view workspace;
};

// A run in each of its three keys and twice in one event, a task by its own
// key and through each of its runs, with and without a text, in a workspace
// or not, and the names no event carries.
constexpr Case cases[] = {
    {run_a, "", "", ""},        {run_b, "", "", ""},    {run_c, "", "", ""},   {run_a, "", "agent", ""},
    {run_a, "", "a", ""},       {run_b, "", "ru", ""},  {run_a, "", "", "ws"}, {run_b, "", "é", "ws"},
    {run_a, task_u, "", ""},    {"", task_t, "", ""},   {"", task_u, "", ""},  {"", task_t, "finished", ""},
    {"", task_t, "e", "ws"},    {"", task_u, "x", ""},  {nobody, "", "", ""},  {"", nobody, "", ""},
    {run_a, "", "{runid:", ""}, {"", task_t, "\"", ""},
};

class BlackboxNamedIds : public BlackboxDatabase {
 protected:
  void SetUp() override {
    run_sql(
        fmt::format("INSERT INTO workspaces (id, path, name, branch, head_commit, last_opened_at) "
                    "VALUES ('ws', '/ws', 'ws', 'main', 'abc', 'T');"
                    "INSERT INTO tasks (id, workspace_id, prompt, status, created_at, updated_at) VALUES "
                    "('{0}', 'ws', 'p', 'running', 'T', 'T'), ('{1}', 'ws', 'p', 'running', 'T', 'T');"
                    "INSERT INTO agent_runs (id, task_id, agent, status) VALUES ('{2}', '{0}', 'codex', 'running'), "
                    "('{3}', '{0}', 'codex', 'running'), ('{4}', '{1}', 'codex', 'running');",
                    task_t, task_u, run_b, run_c, nobody));
    const auto at = "2025-03-01T12:00:00.000Z";
    const std::optional<std::string> ws = "ws";
    const std::string payloads[] = {
        fmt::format(R"({{"runId":"{}"}})", run_a),
        fmt::format(R"({{"previousRunId":"{}","replacementRunId":"{}"}})", run_a, run_b),
        fmt::format(R"({{"taskId":"{}","status":"running"}})", task_t),
        fmt::format(R"({{"runId":"{}","previousRunId":"{}"}})", run_b, run_b),
        fmt::format(R"({{"replacementRunId":"{}","taskId":"{}"}})", run_c, task_u),
        fmt::format("{{runId:\"{}\"", run_a),
        R"([1,2])",
        fmt::format(R"({{"runId":{{"id":"{}"}},"taskId":7}})", run_a),
        fmt::format(R"({{"nested":{{"runId":"{}"}},"text":"{}"}})", run_a, task_t),
        fmt::format(R"({{"runId":"{}","summary":"Été"}})", run_a),
    };
    const std::string_view summaries[] = {"Agent run started",  "Agent run retried", "Agent task created",
                                          "Agent run finished", "Run replaced",      "Agent needs input"};
    for (int i = 0; i < 20; ++i) {
      const auto n = static_cast<std::size_t>(i);
      insert_event(fmt::format("e{:02}", i), i % 3 == 0 ? std::nullopt : ws, i + 1, at,
                   summaries[n % std::size(summaries)], payloads[n % std::size(payloads)]);
    }
  }

  json request_of(const Case& c) {
    json request = {{"limit", 3}};
    if (!c.run.empty()) request["runId"] = c.run;
    if (!c.task.empty()) request["taskId"] = c.task;
    if (!c.query.empty()) request["query"] = c.query;
    if (!c.workspace.empty()) request["workspaceId"] = c.workspace;
    return request;
  }

  // Every page of the filter, oldest event first; each page's total must count them all.
  EventIds timeline(json request) {
    EventIds out;
    while (true) {
      auto reply = fixture().call_request("phase_ten_list_blackbox_timeline", request);
      EXPECT_TRUE(reply.answer.ok) << reply.answer.json;
      if (!reply.answer.ok) return out;
      const json answer = reply.value();
      EventIds ids;
      for (const auto& event : answer["events"]) ids.push_back(event["id"]);
      out.insert(out.begin(), ids.begin(), ids.end());
      if (!answer["hasMore"]) {
        EXPECT_EQ(answer["total"], out.size()) << request.dump();
        break;
      }
      request["beforeSequence"] = answer["nextBeforeSequence"];
    }
    return out;
  }

  EventIds scanned(const Case& c) {
    auto db = storage::lock_database(database());
    EXPECT_TRUE(db);
    auto rows = db->connection().prepare(fmt::format(
        "SELECT id FROM events WHERE {} AND (?2 = '' OR instr(unicode_lower(summary || ' ' || type || ' ' || source "
        "|| ' ' || payload_json), ?2) > 0) AND (?3 = '' OR workspace_id = ?3) ORDER BY sequence",
        c.run.empty() ? task_scan : run_scan));
    EXPECT_TRUE(rows);
    EXPECT_TRUE(rows->bind(1, std::string(c.run.empty() ? c.task : c.run)));
    EXPECT_TRUE(rows->bind(2, support::lower_case_text(c.query)));
    EXPECT_TRUE(rows->bind(3, std::string(c.workspace)));
    return rows->texts().value_or(EventIds{});
  }

  void expect_filters_as_scanned(std::string_view when) {
    for (const Case& c : cases) {
      EXPECT_EQ(timeline(request_of(c)), scanned(c)) << when << ": " << request_of(c).dump();
    }
  }

  std::optional<std::int64_t> waiting_below() {
    auto db = storage::lock_database(database());
    auto below = storage::blackbox_named_ids_waiting_below(db->connection());
    EXPECT_TRUE(below);
    return below.value_or(std::nullopt);
  }

  // The layout of a build before the events kept their names, as the
  // migration then finds it: every event waits for the fill.
  void make_older() {
    auto db = storage::lock_database(database());
    ASSERT_TRUE(storage::drop_blackbox_named_ids(db->connection()));
    ASSERT_TRUE(storage::ensure_blackbox_named_ids(db->connection()));
  }

  bool fill_batch(std::int64_t events) {
    auto db = storage::lock_database(database());
    auto done = storage::fill_blackbox_named_ids(db->connection(), events);
    EXPECT_TRUE(done) << done.error().detail;
    return done.value_or(true);
  }
};

TEST_F(BlackboxNamedIds, FiltersAnswerAsTheScanOnANewDatabase) {
  EXPECT_EQ(waiting_below(), std::nullopt);
  // Only the texts that the keys hold keep a row: a payload that is not JSON, or
  // that names nothing as a text, keeps none.
  EXPECT_EQ(query("SELECT COUNT(*) FROM events_named_ids"), 18);
  expect_filters_as_scanned("new");

  // Removed, renamed and renumbered events take their names along.
  run_sql(
      fmt::format("DELETE FROM events WHERE id = 'e00';"
                  "UPDATE events SET payload_json = '{{\"runId\":\"{}\"}}' WHERE id = 'e02';"
                  "UPDATE events SET sequence = 100 WHERE id = 'e01';"
                  "UPDATE events SET payload_json = 'not json' WHERE id = 'e03';",
                  run_c));
  expect_filters_as_scanned("changed");
}

TEST_F(BlackboxNamedIds, AnOlderDatabaseAnswersAsTheScanBeforeDuringAndAfterItsFill) {
  make_older();
  EXPECT_EQ(waiting_below(), 21);
  EXPECT_EQ(query("SELECT COUNT(*) FROM events_named_ids"), 0);
  expect_filters_as_scanned("before the fill");

  // Events written meanwhile keep their names at once.
  insert_event("late", "ws", 21, "2025-03-02T00:00:00.000Z", "Agent run late",
               fmt::format(R"({{"replacementRunId":"{}"}})", run_b));
  expect_filters_as_scanned("written during the fill");

  int batches = 0;
  while (!fill_batch(6)) {
    ++batches;
    expect_filters_as_scanned(fmt::format("after batch {}", batches));
  }
  EXPECT_EQ(batches, 3);
  EXPECT_EQ(waiting_below(), std::nullopt);
  EXPECT_EQ(query("SELECT COUNT(*) FROM events_named_ids"), 19);
  expect_filters_as_scanned("after the fill");
  EXPECT_TRUE(fill_batch(6));
}

}  // namespace
}  // namespace brindlemoor::blackbox::test::named
