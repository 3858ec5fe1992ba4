#include "storage/blackbox_search/blackbox_usage.hpp"

#include <optional>
#include <unordered_map>

#include <fmt/format.h>

#include "storage/blackbox_search/watermark_fill.hpp"
#include "storage/engine/query_value.hpp"
#include "storage/engine/row_loop.hpp"

namespace brindlemoor::storage {
namespace {

constexpr std::string_view usage_fill_table = "events_usage_fill";

// A day is the first ten bytes of occurred_at: every event of a day that
// sorts before a cut-off's day is itself before the cut-off. The times are
// what an index on (workspace_id, occurred_at) would hold, in a table that
// can be filled in batches, which an index cannot.
constexpr std::string_view usage_tables_sql =
    "CREATE TABLE events_usage (workspace_id TEXT, day TEXT NOT NULL, event_count INTEGER NOT NULL, "
    "estimated_bytes INTEGER NOT NULL);"
    "CREATE UNIQUE INDEX events_usage_key_idx ON events_usage (workspace_id, day);"
    "CREATE TABLE events_times (workspace_key TEXT NOT NULL, occurred_at TEXT NOT NULL, sequence INTEGER NOT NULL, "
    "PRIMARY KEY (workspace_key, occurred_at, sequence)) WITHOUT ROWID;"
    "CREATE TABLE events_usage_fill (below INTEGER NOT NULL);";

// The counts of the builds before, made at their opening and kept by
// triggers without a watermark, with the index their times were read from.
constexpr std::string_view earlier_usage_sql =
    "DROP TRIGGER IF EXISTS events_recorded; DROP TRIGGER IF EXISTS events_removed; DROP TRIGGER IF EXISTS "
    "events_usage_changed; DROP INDEX IF EXISTS events_workspace_occurred_idx; DROP TABLE IF EXISTS events_usage;";

constexpr std::string_view usage_drop_sql =
    "DROP TRIGGER IF EXISTS events_usage_on_insert; DROP TRIGGER IF EXISTS events_usage_on_delete; DROP TRIGGER IF "
    "EXISTS events_usage_on_update; DROP TABLE IF EXISTS events_usage; DROP TABLE IF EXISTS events_times; DROP "
    "TABLE IF EXISTS events_usage_fill;";

// Whether the row `row` names is counted: any but those still waiting.
std::string counted(std::string_view row) {
  return fmt::format("NOT EXISTS (SELECT 1 FROM events_usage_fill WHERE {}.sequence < below)", row);
}

std::string usage_match(std::string_view row) {
  return fmt::format("workspace_id IS {0}.workspace_id AND day = substr({0}.occurred_at, 1, 10)", row);
}

// The statements that count the row `row` names in, or out, each also
// under `guard` (empty, or " AND " and a condition).
std::string count_in(std::string_view row, std::string_view guard) {
  return fmt::format(
      "INSERT INTO events_usage (workspace_id, day, event_count, estimated_bytes) SELECT {0}.workspace_id, "
      "substr({0}.occurred_at, 1, 10), 0, 0 WHERE NOT EXISTS (SELECT 1 FROM events_usage WHERE {1}){3};"
      "UPDATE events_usage SET event_count = event_count + 1, estimated_bytes = estimated_bytes + {2} WHERE {1}{3};"
      "INSERT INTO events_times (workspace_key, occurred_at, sequence) SELECT {4}, {0}.occurred_at, {0}.sequence "
      "WHERE 1{3};",
      row, usage_match(row), event_size_sql(row), guard, times_workspace_key_sql(fmt::format("{}.workspace_id", row)));
}

std::string count_out(std::string_view row, std::string_view guard) {
  return fmt::format(
      "UPDATE events_usage SET event_count = event_count - 1, estimated_bytes = estimated_bytes - ({1}) WHERE {0}{2};"
      "DELETE FROM events_usage WHERE {0} AND event_count <= 0{2};"
      "DELETE FROM events_times WHERE workspace_key = {3} AND occurred_at = {4}.occurred_at AND sequence = "
      "{4}.sequence{2};",
      usage_match(row), event_size_sql(row), guard, times_workspace_key_sql(fmt::format("{}.workspace_id", row)), row);
}

// A change counts the old row out before the new one in: its times keep
// the same key when neither the workspace, the time nor the sequence moved.
// A workspace's deletion, which clears workspace_id, moves its counts too.
std::string usage_triggers_sql() {
  const std::string old_counted = " AND " + counted("old");
  const std::string new_counted = " AND " + counted("new");
  return fmt::format(
      "CREATE TRIGGER events_usage_on_insert AFTER INSERT ON events WHEN {0} BEGIN {1} END;"
      "CREATE TRIGGER events_usage_on_delete AFTER DELETE ON events WHEN {2} BEGIN {3} END;"
      "CREATE TRIGGER events_usage_on_update AFTER UPDATE OF id, workspace_id, sequence, occurred_at, type, source, "
      "summary, payload_json ON events WHEN ({0}) OR ({2}) BEGIN {4}{5} END;",
      counted("new"), count_in("new", ""), counted("old"), count_out("old", ""), count_out("old", old_counted),
      count_in("new", new_counted));
}

// The counts and times of the events with a sequence from `low` up to
// `below`: the times by one statement, in the order of their key, so that
// each workspace's run of them goes into its pages in one go; the counts
// gathered in one pass over the rows, one group for each workspace and day.
StorageResult<void> count_range(Connection& connection, std::int64_t low, std::int64_t below) {
  auto timed = connection.execute(
      fmt::format("INSERT INTO events_times (workspace_key, occurred_at, sequence) SELECT {}, occurred_at, sequence "
                  "FROM events WHERE sequence >= ? AND sequence < ? ORDER BY 1, 2, 3",
                  times_workspace_key_sql("workspace_id")),
      low, below);
  if (!timed) return std::unexpected(timed.error());
  struct Group {
    std::optional<std::string> workspace_id;
    std::string day;
    std::int64_t events = 0;
    std::int64_t bytes = 0;
  };
  std::unordered_map<std::string, Group> groups;
  auto rows = connection.prepare(
      fmt::format("SELECT workspace_id, substr(occurred_at, 1, 10), {} FROM events WHERE sequence >= ? AND "
                  "sequence < ?",
                  event_size_sql("events")));
  if (!rows) return std::unexpected(rows.error());
  if (auto bound = rows->bind_all(low, below); !bound) return bound;
  std::string key;
  auto gathered = for_each_row(*rows, [&](const Statement& row) -> StorageResult<void> {
    auto workspace_id = row.optional_text_view(0);
    auto day = row.text_view(1);
    auto bytes = row.int64(2);
    if (!workspace_id) return std::unexpected(workspace_id.error());
    if (!day) return std::unexpected(day.error());
    if (!bytes) return std::unexpected(bytes.error());
    // The day's length first, so that no day and workspace make the key of
    // another pair; the marker tells a workspace from none.
    key.assign(1, static_cast<char>(day->size()));
    key += *day;
    key += *workspace_id ? '+' : '-';
    if (*workspace_id) key += **workspace_id;
    auto [group, added] = groups.try_emplace(key);
    if (added) {
      if (*workspace_id) group->second.workspace_id.emplace(**workspace_id);
      group->second.day.assign(*day);
    }
    ++group->second.events;
    group->second.bytes += *bytes;
    return {};
  });
  if (!gathered) return gathered;
  for (const auto& [ignored, group] : groups) {
    auto made = connection.execute(
        "INSERT INTO events_usage (workspace_id, day, event_count, estimated_bytes) SELECT ?1, ?2, 0, 0 WHERE NOT "
        "EXISTS (SELECT 1 FROM events_usage WHERE workspace_id IS ?1 AND day = ?2)",
        group.workspace_id, group.day);
    if (!made) return std::unexpected(made.error());
    auto added = connection.execute(
        "UPDATE events_usage SET event_count = event_count + ?3, estimated_bytes = estimated_bytes + ?4 WHERE "
        "workspace_id IS ?1 AND day = ?2",
        group.workspace_id, group.day, group.events, group.bytes);
    if (!added) return std::unexpected(added.error());
  }
  return {};
}

}  // namespace

std::string event_size_sql(std::string_view row) {
  return fmt::format(
      "length(CAST({0}.id AS BLOB))+COALESCE(length(CAST({0}.workspace_id AS BLOB)),0)+length(CAST({0}.occurred_at "
      "AS BLOB))+length(CAST({0}.type AS BLOB))+length(CAST({0}.source AS BLOB))+length(CAST({0}.summary AS "
      "BLOB))+length(CAST({0}.payload_json AS BLOB))",
      row);
}

std::string times_workspace_key_sql(std::string_view workspace_id) {
  return fmt::format("COALESCE({}, '')", workspace_id);
}

StorageResult<void> ensure_blackbox_usage(Connection& connection) {
  auto present = has_table(connection, events_times_table);
  if (!present) return std::unexpected(present.error());
  if (*present) return {};
  for (std::string_view sql : {earlier_usage_sql, usage_drop_sql, usage_tables_sql}) {
    if (auto made = connection.execute_batch(sql); !made) return made;
  }
  if (auto waiting = connection.execute_batch(start_fill_sql(usage_fill_table)); !waiting) return waiting;
  return connection.execute_batch(usage_triggers_sql());
}

StorageResult<void> drop_blackbox_usage(Connection& connection) {
  if (auto dropped = connection.execute_batch(earlier_usage_sql); !dropped) return dropped;
  return connection.execute_batch(usage_drop_sql);
}

StorageResult<std::optional<std::int64_t>> blackbox_usage_waiting_below(Connection& connection) {
  return query_first_int64(connection, fmt::format("SELECT below FROM {}", usage_fill_table));
}

StorageResult<bool> fill_blackbox_usage(Connection& connection, std::int64_t events) {
  return fill_below_watermark(connection, usage_fill_table, events, count_range);
}

}  // namespace brindlemoor::storage
