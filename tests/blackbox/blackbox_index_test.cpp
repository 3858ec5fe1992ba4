// The search index and the kept counts answer what reading every event
// answers: each expectation here is the plain scan of the events table.

#include <fmt/format.h>

#include "blackbox/blackbox_storage.hpp"
#include "blackbox_test_database.hpp"
#include "storage/blackbox_search/blackbox_indexes.hpp"
#include "storage/blackbox_search/blackbox_usage.hpp"
#include "support/text/lower_case.hpp"
#include "support/text/utf8.hpp"

namespace brindlemoor::blackbox::test {
namespace {

using nlohmann::json;
using EventIds = std::vector<std::string>;

json text_or_null(const std::optional<std::string>& text) { return text ? json(*text) : json(nullptr); }

// Short and long, ASCII and not, with the quotes and words of the index's
// query syntax, matching one event, several or none.
constexpr std::string_view queries[] = {
    "agent",
    "AGENT RUN",
    "gent ru",
    "run f",
    "ÉTÉ",
    "été à",
    "à p",
    "οδος",
    "οδοσ",
    "ος ",
    "ος.",
    "σ\"}",
    "i̇stan",
    "İSTANBUL",
    "straße",
    "STRASSE",
    "ssE",
    "\"hi\"",
    "\"",
    "\"\"",
    "and near(",
    "b*",
    "\\\"q",
    "{runid:",
    "\"status\":",
    "日本語",
    "短い",
    "src/main",
    "exitcode\":0",
    "nothing-here",
    "a",
    "ß",
    "ag",
    "xx",
    "é",
    "à",
    "n ",
    "s\"",
    "  Agent  ",
    "orchestrator",
    "needs-input",
    "filesystem.changed",
    "}",
};

class BlackboxIndex : public BlackboxDatabase {
 protected:
  void SetUp() override {
    run_sql(
        "INSERT INTO workspaces (id, path, name, branch, head_commit, last_opened_at) VALUES "
        "('wa', '/a', 'a', 'main', 'abc', 'T'), ('wb', '/b', 'b', 'main', 'abc', 'T')");
    const std::optional<std::string> wa = "wa";
    const std::optional<std::string> wb = "wb";
    insert_event("plain", wa, 1, "2025-03-01T08:00:00.000Z", "Agent run started", R"({"status":"running"})");
    insert_event("upper", wb, 2, "2025-03-01T09:00:00.000Z", "AGENT RUN FINISHED", R"({"exitCode":0})",
                 "agent.run.finished");
    insert_event("accent", std::nullopt, 3, "2025-03-02T00:00:00.000Z", "Été à Paris", "{}");
    insert_event("sigma", wa, 4, "2025-03-02T10:00:00.000Z", "ΟΔΟΣ ΟΔΟΣ.", R"({"message":"Σ"})");
    insert_event("dotted", wb, 5, "2025-03-03T10:00:00.000Z", "İstanbul ẞtraße", R"({"file":"C:\\x\\\"q\""})");
    insert_event("quotes", wa, 6, "2025-03-03T11:00:00.000Z", "He said \"hi\" AND NEAR(x)", R"({"a":"b*"})");
    insert_event("not-json", std::nullopt, 7, "now", "Agent needs input", "{runId:", "agent.run.needs-input");
    insert_event("empty-day", wb, 8, "", "短い 日本語の要約", R"({"files":["src/main.rs"]})", "filesystem.changed");
  }

  json page(json request) {
    auto reply = fixture().call_request("phase_ten_list_blackbox_timeline", request);
    EXPECT_TRUE(reply.answer.ok) << reply.answer.json;
    return reply.value();
  }

  // Every page of the timeline for the request, oldest event first; each
  // page's total counts them all.
  EventIds timeline(json request) {
    EventIds out;
    std::vector<json> totals;
    request["limit"] = 2;
    while (true) {
      const json answer = page(request);
      EventIds ids;
      for (const auto& event : answer["events"]) ids.push_back(event["id"]);
      out.insert(out.begin(), ids.begin(), ids.end());
      totals.push_back(answer["total"]);
      if (!answer["hasMore"]) break;
      request["beforeSequence"] = answer["nextBeforeSequence"];
    }
    for (const auto& total : totals) EXPECT_EQ(total, out.size()) << request.dump();
    return out;
  }

  // The events whose whole lower-cased text contains the lower-cased query.
  EventIds scanned(std::string_view query, std::string_view workspace_clause = "1") {
    auto db = storage::lock_database(database());
    EXPECT_TRUE(db);
    auto rows = db->connection().prepare(fmt::format(
        "SELECT id FROM events WHERE {} AND instr(unicode_lower(summary || ' ' || type || ' ' || source || ' ' || "
        "payload_json), ?) > 0 ORDER BY sequence",
        workspace_clause));
    EXPECT_TRUE(rows);
    EXPECT_TRUE(rows->bind(1, support::lower_case_text(query)));
    return rows->texts().value_or(EventIds{});
  }

  // What the diagnostics showed when they read every event.
  json scanned_totals(std::string_view where) {
    auto db = storage::lock_database(database());
    auto row = db->connection().prepare(
        fmt::format("SELECT COUNT(*), COALESCE(SUM({}),0), MIN(occurred_at), MAX(occurred_at) FROM events {}",
                    event_size_expression, where));
    EXPECT_TRUE(row && *row->step());
    return json{row->int64(0).value(), row->int64(1).value(), text_or_null(row->optional_text(2).value()),
                text_or_null(row->optional_text(3).value())};
  }

  json totals_of(const BlackboxEventTotals& totals) {
    return json{totals.event_count, totals.estimated_bytes, text_or_null(totals.oldest), text_or_null(totals.newest)};
  }

  json usage_of(const json& diagnostics) {
    json groups = json::array();
    for (const auto& group : diagnostics["workspaceUsage"]) {
      groups.push_back(json{group["workspaceId"], group["eventCount"], group["estimatedBytes"], group["oldestAt"],
                            group["newestAt"]});
    }
    return groups;
  }

  json scanned_usage() {
    auto db = storage::lock_database(database());
    auto rows = db->connection().prepare(
        fmt::format("SELECT workspace_id, COUNT(*), SUM({}), MIN(occurred_at), MAX(occurred_at) FROM events GROUP BY "
                    "workspace_id ORDER BY COUNT(*) DESC, workspace_id ASC",
                    event_size_expression));
    json groups = json::array();
    while (*rows->step()) {
      groups.push_back(json{text_or_null(rows->optional_text(0).value()), rows->int64(1).value(),
                            rows->int64(2).value(), text_or_null(rows->optional_text(3).value()),
                            text_or_null(rows->optional_text(4).value())});
    }
    return groups;
  }

  // The counts, the sizes and the times, against the scan.
  void expect_counts_as_scanned() {
    const json diagnostics = fixture().answer("phase_ten_get_blackbox_storage_diagnostics", json::object());
    const json all = scanned_totals("");
    EXPECT_EQ((json{diagnostics["eventCount"], diagnostics["estimatedBytes"], diagnostics["oldestAt"],
                    diagnostics["newestAt"]}),
              all);
    EXPECT_EQ(usage_of(diagnostics), scanned_usage());
    EXPECT_EQ(page(json::object())["total"], all[0]);
    EXPECT_EQ(page({{"workspaceId", "wa"}})["total"], query("SELECT COUNT(*) FROM events WHERE workspace_id = 'wa'"));
    for (const std::string cutoff : {"2025-03-02T00:00:00.000Z", "2025-03-02T00:00:00.001Z", "2025-03-02T10:00:00.000Z",
                                     "2025-03-01", "2025-03-0", "", "now", "zzzz", "2025-03-03T11:00:00.000Z"}) {
      auto before = load_blackbox_event_totals(database(), cutoff);
      ASSERT_TRUE(before) << before.error().detail;
      EXPECT_EQ(totals_of(*before), scanned_totals(fmt::format("WHERE occurred_at < '{}'", cutoff))) << cutoff;
    }
  }

  // Every search, across the whole log and in a workspace, against the scan.
  void expect_searches_as_scanned() {
    for (std::string_view query : queries) {
      const EventIds expected = scanned(support::trim_white_space(query));
      EXPECT_EQ(timeline({{"query", query}}), expected) << query;
      EXPECT_EQ(page({{"query", query}})["total"], expected.size()) << query;
      EXPECT_EQ(timeline({{"query", query}, {"workspaceId", "wa"}}),
                scanned(support::trim_white_space(query), "workspace_id = 'wa'"))
          << query;
    }
  }

  // The layout of a build before the black box had its indexes and counts.
  void make_older() {
    auto db = storage::lock_database(database());
    ASSERT_TRUE(storage::drop_blackbox_indexes(db->connection()));
  }

  // The sequence index of a build that left numbering the events to their writer.
  void make_sequence_index_plain() {
    run_sql("DROP INDEX events_sequence_idx; CREATE INDEX events_sequence_idx ON events (sequence DESC);");
  }

  bool inserted_with_sequence(std::int64_t sequence) {
    auto db = storage::lock_database(database());
    return db && db->connection()
                     .execute(
                         "INSERT INTO events (id,sequence,occurred_at,type,source,summary) VALUES "
                         "('refused', ?, 'T', 'agent.run.started', 'orchestrator', 'Refused')",
                         sequence)
                     .has_value();
  }

  EventIds ids_by_sequence() {
    auto db = storage::lock_database(database());
    auto rows = db->connection().prepare("SELECT id || ':' || sequence FROM events ORDER BY sequence");
    EXPECT_TRUE(rows);
    return rows->texts().value_or(EventIds{});
  }

  bool indexed() {
    auto db = storage::lock_database(database());
    auto done = storage::blackbox_search_indexed(db->connection());
    EXPECT_TRUE(done);
    return done.value_or(false);
  }

  bool fill_batch(std::int64_t events) {
    auto db = storage::lock_database(database());
    auto done = storage::fill_blackbox_search(db->connection(), events);
    EXPECT_TRUE(done) << done.error().detail;
    return done.value_or(true);
  }

  bool count_batch(std::int64_t events) {
    auto db = storage::lock_database(database());
    auto done = storage::fill_blackbox_usage(db->connection(), events);
    EXPECT_TRUE(done) << done.error().detail;
    return done.value_or(true);
  }

  std::optional<std::int64_t> uncounted_below() {
    auto db = storage::lock_database(database());
    return storage::blackbox_usage_waiting_below(db->connection()).value_or(std::nullopt);
  }

  // Every page of the whole log and of a workspace, with their totals,
  // against the scan.
  void expect_pages_as_scanned() {
    EXPECT_EQ(timeline(json::object()), scanned(""));
    EXPECT_EQ(timeline({{"workspaceId", "wa"}}), scanned("", "workspace_id = 'wa'"));
    EXPECT_EQ(timeline({{"workspaceId", "wb"}}), scanned("", "workspace_id = 'wb'"));
  }

  // The events' indexes made again in parts of `span` sequences, and filled.
  void index_in_parts(std::int64_t span) {
    make_older();
    auto made = storage::with_immediate_transaction(
        database(), [&](storage::Connection& c) { return storage::ensure_blackbox_indexes(c, span); });
    ASSERT_TRUE(made) << made.error().detail;
    ASSERT_TRUE(fill_batch(1000));
  }

  // An event numbered as the recorder numbers it, in parts of `span`.
  void record_event(std::string_view id, std::string_view summary, std::int64_t span,
                    std::string_view occurred_at = "2025-03-08T00:00:00.000Z") {
    std::int64_t sequence = 0;
    {
      auto db = storage::lock_database(database());
      auto next = storage::next_blackbox_sequence(db->connection(), span);
      ASSERT_TRUE(next) << next.error().detail;
      sequence = *next;
    }
    insert_event(id, "wa", sequence, occurred_at, summary);
  }

  // The parts in each state: "low:state" oldest first.
  EventIds parts() {
    auto db = storage::lock_database(database());
    auto rows = db->connection().prepare("SELECT low || ':' || state FROM events_search_parts WHERE low > -1 ORDER BY low");
    EXPECT_TRUE(rows);
    return rows->texts().value_or(EventIds{});
  }

  std::int64_t search_tables() {
    return query("SELECT COUNT(*) FROM sqlite_schema WHERE sql LIKE 'CREATE VIRTUAL TABLE%'");
  }
};

TEST_F(BlackboxIndex, SearchesFindWhatTheScanFinds) {
  expect_searches_as_scanned();
  // An empty query searches nothing.
  EXPECT_EQ(timeline({{"query", "   "}}).size(), 8U);
  EXPECT_EQ(page({{"query", ""}})["total"], 8);

  // A workspace of few events among many matches is counted by reading its events.
  run_sql(
      "INSERT INTO workspaces (id, path, name, branch, head_commit, last_opened_at) VALUES "
      "('wc', '/c', 'c', 'main', 'abc', 'T')");
  for (int i = 0; i < 3; ++i) {
    insert_event(fmt::format("few-{}", i), "wc", 9 + i, "2025-03-04T00:00:00.000Z", "Agent run alone");
  }
  for (int i = 0; i < 30; ++i) {
    insert_event(fmt::format("many-{}", i), std::nullopt, 12 + i, "2025-03-05T00:00:00.000Z", "Agent run elsewhere");
  }
  for (std::string_view query : queries) {
    EXPECT_EQ(timeline({{"query", query}, {"workspaceId", "wc"}}),
              scanned(support::trim_white_space(query), "workspace_id = 'wc'"))
        << query;
  }
}

TEST_F(BlackboxIndex, CountsFollowInsertsTrimsAndRemovals) {
  expect_counts_as_scanned();

  insert_event("late", "wa", 9, "2025-03-04T00:00:00.000Z", "Agent run retried", R"({"prompt":"again"})");
  expect_counts_as_scanned();
  EXPECT_EQ(timeline({{"query", "AGAIN"}}), (EventIds{"late"}));

  // A day that keeps other events after one is changed or removed.
  insert_event("later", "wa", 10, "2025-03-04T01:00:00.000Z", "Agent run retried again");
  insert_event("latest", "wa", 11, "2025-03-04T02:00:00.000Z", "Agent run retried once more");
  run_sql("UPDATE events SET summary = 'Retried' WHERE id = 'later'");
  expect_counts_as_scanned();
  run_sql("DELETE FROM events WHERE id IN ('later', 'latest')");
  expect_counts_as_scanned();

  // A deleted workspace leaves its events without one.
  run_sql("PRAGMA foreign_keys = ON; DELETE FROM workspaces WHERE id = 'wb'");
  EXPECT_EQ(query("SELECT COUNT(*) FROM events WHERE workspace_id IS NULL"), 5);
  expect_counts_as_scanned();

  run_sql("DELETE FROM events WHERE id IN ('sigma', 'plain')");
  expect_counts_as_scanned();
  EXPECT_EQ(timeline({{"query", "οδος"}}), EventIds{});

  run_sql("UPDATE events SET summary = 'Renamed entry', occurred_at = '2024-01-01T00:00:00.000Z' WHERE id = 'accent'");
  expect_counts_as_scanned();
  EXPECT_EQ(timeline({{"query", "renamed"}}), (EventIds{"accent"}));
  EXPECT_EQ(timeline({{"query", "été"}}), EventIds{});

  // The retention clean-up removes everything older than its cut-off.
  store_settings(R"({"blackbox":{"retentionDays":0}})");
  const json cleaned = fixture().answer("phase_ten_cleanup_blackbox_history", json::object());
  EXPECT_EQ(cleaned["deletedEvents"], 6);
  expect_counts_as_scanned();
  EXPECT_EQ(query(fmt::format("SELECT COUNT(*) FROM {}", storage::events_usage_table)), 1);
  EXPECT_EQ(timeline({{"query", "agent"}}), (EventIds{"not-json"}));
}

// A workspace's short texts are counted from the short index alone, which
// keeps each event's workspace; a workspace whose events left it (its
// deletion clears their workspace) is read per row from then on, even when
// its id comes back.
TEST_F(BlackboxIndex, WorkspaceSearchesOfShortTextsAnswerAsTheScanWhereverEventsMove) {
  struct Case {
    std::string_view workspace;
    std::string_view query;
  };
  constexpr Case cases[] = {
      {"wa", "a"}, {"wa", "ag"}, {"wa", "ru"}, {"wa", "σ"},    {"wa", "\""}, {"wa", "xx"}, {"wa", "agent"},
      {"wb", "a"}, {"wb", "n "}, {"wb", "é"},  {"wb", "日本"}, {"wb", "0"},  {"wz", "a"},  {"wb", "ag"},
  };
  auto expect_cases_as_scanned = [&](std::string_view when) {
    for (const Case& c : cases) {
      EXPECT_EQ(timeline({{"query", c.query}, {"workspaceId", c.workspace}}),
                scanned(support::trim_white_space(c.query), fmt::format("workspace_id IS '{}'", c.workspace)))
          << when << ": " << c.workspace << " " << c.query;
    }
  };
  expect_cases_as_scanned("recorded");

  run_sql(
      "UPDATE events SET summary = 'Agent moved' WHERE id = 'accent'; UPDATE events SET payload_json = '{}' "
      "WHERE id = 'sigma'");
  expect_cases_as_scanned("changed");

  run_sql("PRAGMA foreign_keys = ON; DELETE FROM workspaces WHERE id = 'wb'");
  expect_cases_as_scanned("its workspace deleted");

  run_sql(
      "INSERT INTO workspaces (id, path, name, branch, head_commit, last_opened_at) VALUES "
      "('wb', '/b', 'b', 'main', 'abc', 'T')");
  insert_event("back", "wb", 9, "2025-03-07T00:00:00.000Z", "Agent is back", R"({"n":10})");
  insert_event("again", "wb", 10, "2025-03-07T01:00:00.000Z", "Été encore");
  expect_cases_as_scanned("its workspace back");
}

// A database whose short index did not keep the events' workspaces has
// both search indexes made again and filled after the start, its counts kept.
TEST_F(BlackboxIndex, AShortIndexWithoutWorkspacesIsMadeAgainAndFilled) {
  run_sql(
      "DROP TRIGGER events_workspace_moved; DROP TABLE events_search_moved; DROP TABLE events_search_short; "
      "DROP TABLE events_search_parts; "
      "CREATE VIRTUAL TABLE events_search_short USING fts5(body, content='', contentless_delete=1, detail=none, "
      "tokenize='short_text'); INSERT INTO events_search_short (rowid, body) SELECT sequence, unicode_lower(summary "
      "|| ' ' || type || ' ' || source || ' ' || payload_json) FROM events;");
  run_sql("UPDATE events_usage SET event_count = event_count + 100 WHERE day = '2025-03-01'");
  ASSERT_TRUE(storage::open_database(folder()));
  EXPECT_FALSE(indexed());
  // The counts were kept as they stood (two rows of that day), not counted again.
  EXPECT_EQ(fixture().answer("phase_ten_get_blackbox_storage_diagnostics", json::object())["eventCount"], 8 + 2 * 100);
  run_sql("UPDATE events_usage SET event_count = event_count - 100 WHERE day = '2025-03-01'");
  expect_searches_as_scanned();
  EXPECT_FALSE(fill_batch(5));
  expect_searches_as_scanned();
  EXPECT_TRUE(fill_batch(5));
  expect_searches_as_scanned();
  expect_counts_as_scanned();
  ASSERT_TRUE(storage::open_database(folder()));
  EXPECT_TRUE(indexed());
}

// A database of an older build has its events counted when it is opened,
// and searched by their text until the fill has indexed them.
TEST_F(BlackboxIndex, AnOlderDatabaseGetsItsEventsIndexedWhenOpened) {
  make_older();
  insert_event("unseen", std::nullopt, 9, "2025-03-05T00:00:00.000Z", "Written by an older build");
  ASSERT_TRUE(storage::open_database(folder()));
  EXPECT_FALSE(indexed());
  EXPECT_EQ(timeline({{"query", "OLDER BUILD"}}), (EventIds{"unseen"}));
  EXPECT_EQ(timeline({{"query", "agent"}}), scanned("agent"));
  expect_counts_as_scanned();
  EXPECT_TRUE(fill_batch(100));
  EXPECT_TRUE(indexed());
  EXPECT_EQ(timeline({{"query", "OLDER BUILD"}}), (EventIds{"unseen"}));
  EXPECT_EQ(timeline({{"query", "ld"}}), (EventIds{"unseen"}));
}

// An older database's events are counted after its start, from the newest
// down. Meanwhile a page's total adds those still waiting, counted one by
// one, to the kept counts, whatever is recorded, changed or removed on
// either side of the watermark; the diagnostics count the rest first.
TEST_F(BlackboxIndex, AnOlderDatabaseIsCountedAfterItsStartAndItsTotalsHoldMeanwhile) {
  make_older();
  ASSERT_TRUE(storage::open_database(folder()));
  EXPECT_EQ(uncounted_below(), 9);
  expect_pages_as_scanned();

  EXPECT_FALSE(count_batch(3));  // 8 down to 6
  insert_event("newest", "wa", 9, "2025-03-02T12:00:00.000Z", "Newest entry of a waiting day");
  run_sql(
      "DELETE FROM events WHERE id IN ('quotes', 'upper');"
      "UPDATE events SET workspace_id = 'wb' WHERE id = 'plain';"
      "UPDATE events SET sequence = 20, occurred_at = '2025-03-07T00:00:00.000Z' WHERE id = 'sigma';"
      "UPDATE events SET sequence = 0, workspace_id = 'wa' WHERE id = 'not-json';");
  expect_pages_as_scanned();

  // The next start leaves the counts where they stood.
  ASSERT_TRUE(storage::open_database(folder()));
  EXPECT_EQ(uncounted_below(), 6);
  expect_pages_as_scanned();
  expect_counts_as_scanned();
  EXPECT_EQ(uncounted_below(), std::nullopt);
  expect_pages_as_scanned();
}

// Once the program's stop has begun, the counting that the diagnostics and
// the clean-up wait for ends between two batches, and the clean-up's own
// batches do too: the commands answer busy and leave the rest as it was.
TEST_F(BlackboxIndex, TheCountingAndTheCleanUpEndBetweenBatchesOnTheStop) {
  make_older();
  ASSERT_TRUE(storage::open_database(folder()));
  store_settings(R"({"blackbox":{"retentionDays":0}})");
  database().request_stop();
  for (const char* command : {"phase_ten_get_blackbox_storage_diagnostics", "phase_ten_cleanup_blackbox_history"}) {
    auto reply = fixture().call_request(command, json::object());
    EXPECT_FALSE(reply.answer.ok) << command;
    EXPECT_NE(reply.answer.json.find("STORAGE_BUSY"), std::string::npos) << reply.answer.json;
  }
  EXPECT_EQ(uncounted_below(), 9);
  EXPECT_EQ(query("SELECT COUNT(*) FROM events"), 8);
  EXPECT_EQ(timeline(json::object()), scanned(""));
}

// The build before counted the events at its opening and read their times
// through an index on the events: the index goes, the counts are made again.
TEST_F(BlackboxIndex, TheCountsOfTheBuildBeforeAreMadeAgainWithoutItsIndex) {
  {
    auto db = storage::lock_database(database());
    ASSERT_TRUE(storage::drop_blackbox_usage(db->connection()));
  }
  run_sql(
      "CREATE INDEX events_workspace_occurred_idx ON events (workspace_id, occurred_at);"
      "CREATE TABLE events_usage (workspace_id TEXT, day TEXT NOT NULL, event_count INTEGER NOT NULL, "
      "estimated_bytes INTEGER NOT NULL); INSERT INTO events_usage VALUES ('wa', '2025-03-01', 100, 1);");
  ASSERT_TRUE(storage::open_database(folder()));
  EXPECT_EQ(query("SELECT COUNT(*) FROM sqlite_schema WHERE name = 'events_workspace_occurred_idx'"), 0);
  EXPECT_EQ(uncounted_below(), 9);
  expect_counts_as_scanned();
  expect_pages_as_scanned();
}

// A fill cut short by a stop goes on at the next start; before, during and
// after it the search finds what the scan finds, whatever is recorded,
// changed or removed meanwhile on either side of where the fill stands.
TEST_F(BlackboxIndex, AFillCutShortGoesOnAtTheNextStartAndFindsWhatTheScanFinds) {
  make_older();
  for (int i = 0; i < 6; ++i) {
    insert_event(fmt::format("older-{}", i), i % 2 == 0 ? std::optional<std::string>("wa") : std::nullopt, 10 + i,
                 "2025-03-04T00:00:00.000Z", fmt::format("Older entry {} of ag", i));
  }
  ASSERT_TRUE(storage::open_database(folder()));
  expect_searches_as_scanned();

  EXPECT_FALSE(fill_batch(4));  // the newest four, older-5 down to older-2
  insert_event("newest", "wa", 20, "2025-03-06T00:00:00.000Z", "Newest agent entry", R"({"x":"é"})");
  insert_event("lowest", std::nullopt, 0, "2025-02-01T00:00:00.000Z", "Lowest xx entry");
  run_sql(
      "UPDATE events SET summary = 'Moved up', sequence = 30 WHERE id = 'plain';"
      "UPDATE events SET summary = 'Changed while waiting' WHERE id = 'accent';"
      "UPDATE events SET summary = 'Changed once indexed' WHERE id = 'older-5';"
      "UPDATE events SET sequence = 1 WHERE id = 'older-4';"
      "DELETE FROM events WHERE id IN ('sigma', 'older-3');");
  EXPECT_FALSE(indexed());
  expect_searches_as_scanned();
  expect_counts_as_scanned();

  // The next start leaves the fill where it stood.
  ASSERT_TRUE(storage::open_database(folder()));
  EXPECT_FALSE(indexed());
  int batches = 1;
  while (!fill_batch(4) && batches < 10) ++batches;
  EXPECT_EQ(batches, 3);
  EXPECT_TRUE(indexed());
  expect_searches_as_scanned();
  expect_counts_as_scanned();
}

// An older or imported database may number two events alike. Opened, it
// numbers them apart in their order, keeping every event and every number
// up to the first one shared; the fill then indexes them all, and the
// database refuses a number twice from then on. The same holds for a
// database whose fill an earlier build left stuck at such a pair.
TEST_F(BlackboxIndex, EventsSharingASequenceAreNumberedApartAndAllIndexed) {
  make_older();
  make_sequence_index_plain();
  insert_event("twin", "wa", 5, "2025-03-03T10:30:00.000Z", "Twin entry", R"({"status":"twin"})");
  insert_event("after-gap", "wb", 12, "2025-03-06T00:00:00.000Z", "Entry after a gap");
  ASSERT_TRUE(storage::open_database(folder()));
  EXPECT_EQ(ids_by_sequence(), (EventIds{"plain:1", "upper:2", "accent:3", "sigma:4", "dotted:5", "twin:6", "quotes:7",
                                         "not-json:8", "empty-day:9", "after-gap:12"}));
  EXPECT_TRUE(fill_batch(100));
  EXPECT_EQ(timeline({{"query", "TWIN"}}), (EventIds{"twin"}));
  EXPECT_EQ(timeline({{"query", "entry"}}), (EventIds{"twin", "after-gap"}));
  expect_searches_as_scanned();
  expect_counts_as_scanned();
  EXPECT_FALSE(inserted_with_sequence(5));

  // The events below 7 wait for a fill that a pair under them stopped.
  make_sequence_index_plain();
  run_sql(
      "INSERT INTO events_search_fill (below) VALUES (7);"
      "DELETE FROM events_search WHERE rowid < 7; DELETE FROM events_search_short WHERE rowid < 7;");
  insert_event("stuck", std::nullopt, 3, "2025-03-02T01:00:00.000Z", "Entry the fill stopped at");
  ASSERT_TRUE(storage::open_database(folder()));
  EXPECT_EQ(ids_by_sequence(), (EventIds{"plain:1", "upper:2", "accent:3", "stuck:4", "sigma:5", "dotted:6", "twin:7",
                                         "quotes:8", "not-json:9", "empty-day:10", "after-gap:12"}));
  EXPECT_FALSE(indexed());
  EXPECT_TRUE(fill_batch(100));
  EXPECT_EQ(timeline({{"query", "entry"}}), (EventIds{"stuck", "twin", "after-gap"}));
  expect_searches_as_scanned();
  expect_counts_as_scanned();
  EXPECT_FALSE(inserted_with_sequence(12));
  EXPECT_TRUE(inserted_with_sequence(13));
}

// While the fill runs, a search reads the indexed events through the index
// and only the newest 20,000 of those still waiting itself: an older match
// is found, and counted, once the fill has reached it.
TEST_F(BlackboxIndex, ASearchDuringTheFillReadsABoundedPartOfTheWaitingEvents) {
  make_older();
  run_sql(
      "WITH RECURSIVE n(i) AS (SELECT 100 UNION ALL SELECT i + 1 FROM n WHERE i < 20199) "
      "INSERT INTO events (id, sequence, occurred_at, type, source, summary) SELECT 'b' || i, i, "
      "'2025-03-05T00:00:00.000Z', 'agent.run.started', 'orchestrator', CASE WHEN i IN (100, 101, 10000, 20100, "
      "20199) THEN 'Bulk needle ' ELSE 'Bulk entry ' END || i FROM n");
  ASSERT_TRUE(storage::open_database(folder()));
  EXPECT_FALSE(fill_batch(50));  // 20150 to 20199
  EXPECT_EQ(timeline({{"query", "NEEDLE"}}), (EventIds{"b10000", "b20100", "b20199"}));
  EXPECT_EQ(page({{"query", "needle"}, {"limit", 1}})["total"], 3);
  while (!fill_batch(5000)) {
  }
  EXPECT_EQ(timeline({{"query", "NEEDLE"}}), (EventIds{"b100", "b101", "b10000", "b20100", "b20199"}));
}

// A batch of the fill merges nothing itself: the merge that its write would
// set off can take hundreds of pages under the lock. The merges come in the
// steps between the batches instead: no index gathers the sixteen segments
// that a write would merge at once, and every index merges again as every
// other write has it.
TEST_F(BlackboxIndex, TheFillsBatchesLeaveTheirMergesToTheStepsBetweenThem) {
  make_older();
  run_sql(
      "WITH RECURSIVE n(i) AS (SELECT 100 UNION ALL SELECT i + 1 FROM n WHERE i < 2099) "
      "INSERT INTO events (id, sequence, occurred_at, type, source, summary) SELECT 'b' || i, i, "
      "'2025-03-05T00:00:00.000Z', 'agent.run.started', 'orchestrator', 'Bulk entry ' || i FROM n");
  ASSERT_TRUE(storage::open_database(folder()));
  std::int64_t steps = 0;
  std::int64_t most_segments = 0;
  while (!fill_batch(10) && ++steps < 1000) {
    for (std::string_view table : {"events_search", "events_search_short"}) {
      most_segments = std::max(most_segments, query(fmt::format("SELECT COUNT(DISTINCT segid) FROM {}_idx", table)));
      EXPECT_EQ(query(fmt::format("SELECT v FROM {}_config WHERE k = 'automerge'", table)), 4) << table;
      EXPECT_EQ(query(fmt::format("SELECT v FROM {}_config WHERE k = 'deletemerge'", table)), 10) << table;
    }
  }
  EXPECT_GE(steps, 200);
  EXPECT_LT(most_segments, 16);
  EXPECT_EQ(timeline({{"query", "entry 2099"}}), (EventIds{"b2099"}));
  EXPECT_EQ(page({{"query", "bulk"}})["total"], 2000);
}

// The search indexes kept in parts answer as one index: pages cross from
// one part to the next, totals add up, and what is recorded, changed or
// removed in any part is found where the scan finds it.
TEST_F(BlackboxIndex, SearchesAcrossPartsFindWhatTheScanFinds) {
  index_in_parts(3);  // sequences up to 3, 4 to 6, 7 on
  EXPECT_EQ(parts(), (EventIds{"4:0", "7:0"}));
  expect_searches_as_scanned();

  // The newest part takes three sequences, then the next one begins.
  for (int i = 0; i < 4; ++i) record_event(fmt::format("recorded-{}", i), fmt::format("Recorded agent run {}", i), 3);
  EXPECT_EQ(parts(), (EventIds{"4:0", "7:0", "10:0"}));
  EXPECT_EQ(search_tables(), 8);
  run_sql(
      "UPDATE events SET summary = 'Changed in the first part' WHERE id = 'upper';"
      "UPDATE events SET payload_json = '{\"x\":\"été\"}' WHERE id = 'recorded-3';"
      "DELETE FROM events WHERE id IN ('dotted', 'recorded-0');");
  expect_searches_as_scanned();
  expect_counts_as_scanned();
  EXPECT_EQ(timeline({{"query", "first part"}}), (EventIds{"upper"}));
}

// A clean-up lets go of the parts that hold only events before its cut-off
// and drops their tables; a part that keeps one event stays, as does the
// newest, and what is recorded after everything went is found.
TEST_F(BlackboxIndex, ACleanUpDropsTheSearchPartsThatHoldOnlyOlderEvents) {
  index_in_parts(3);
  for (int i = 0; i < 6; ++i) record_event(fmt::format("recorded-{}", i), "Recorded agent run", 3);
  ASSERT_EQ(parts(), (EventIds{"4:0", "7:0", "10:0", "13:0"}));
  // Sequence 8 (in the part from 7) is of today; the rest but 'not-json' are older.
  run_sql("UPDATE events SET occurred_at = strftime('%Y-%m-%dT%H:%M:%fZ', 'now') WHERE id = 'empty-day'");
  store_settings(R"({"blackbox":{"retentionDays":30}})");
  const json cleaned = fixture().answer("phase_ten_cleanup_blackbox_history", json::object());
  EXPECT_EQ(cleaned["deletedEvents"], 6 + 6);
  EXPECT_EQ(parts(), (EventIds{"4:2", "7:0", "10:0", "13:0"}));
  EXPECT_EQ(search_tables(), 6);
  expect_searches_as_scanned();
  expect_counts_as_scanned();
  EXPECT_EQ(timeline({{"query", "日本"}}), (EventIds{"empty-day"}));

  // A part detached by a clean-up that stopped before dropping it is
  // dropped by the next one, even with nothing to delete.
  {
    auto db = storage::lock_database(database());
    ASSERT_TRUE(storage::detach_blackbox_search_parts(db->connection(), 10));
  }
  EXPECT_EQ(parts(), (EventIds{"4:2", "7:1", "10:0", "13:0"}));
  EXPECT_EQ(fixture().answer("phase_ten_cleanup_blackbox_history", json::object())["deletedEvents"], 0);
  EXPECT_EQ(parts(), (EventIds{"4:2", "7:2", "10:0", "13:0"}));
  EXPECT_EQ(search_tables(), 4);

  // Everything goes but the newest part; the next events are numbered in it.
  run_sql("DELETE FROM events WHERE id = 'not-json'");  // of a time no cut-off passes
  store_settings(R"({"blackbox":{"retentionDays":-1}})");
  EXPECT_EQ(fixture().answer("phase_ten_cleanup_blackbox_history", json::object())["deletedEvents"], 1);
  EXPECT_EQ(parts(), (EventIds{"4:2", "7:2", "10:2", "13:0"}));
  EXPECT_EQ(query("SELECT COUNT(*) FROM events"), 0);
  record_event("after", "Agent run after everything", 3);
  EXPECT_EQ(query("SELECT sequence FROM events WHERE id = 'after'"), 13);
  EXPECT_EQ(timeline({{"query", "after every"}}), (EventIds{"after"}));
  EXPECT_EQ(timeline({{"query", "ft"}}), (EventIds{"after"}));
}

// The one index of a build before the parts becomes the first part as it
// stands: nothing waits to be indexed again.
TEST_F(BlackboxIndex, TheSingleIndexOfAnEarlierBuildBecomesTheFirstPart) {
  run_sql("DROP TABLE events_search_parts");
  ASSERT_TRUE(storage::open_database(folder()));
  EXPECT_TRUE(indexed());
  EXPECT_EQ(query("SELECT COUNT(*) FROM events_search_parts"), 1);
  insert_event("late", "wa", 9, "2025-03-04T00:00:00.000Z", "Agent run retried");
  expect_searches_as_scanned();
}

}  // namespace
}  // namespace brindlemoor::blackbox::test
