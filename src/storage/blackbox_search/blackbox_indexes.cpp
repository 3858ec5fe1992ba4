#include "storage/blackbox_search/blackbox_indexes.hpp"

#include <limits>
#include <optional>

#include <fmt/format.h>

#include "storage/blackbox_search/watermark_fill.hpp"
#include "storage/engine/query_value.hpp"
#include "storage/engine/unicode_lower_function.hpp"

namespace brindlemoor::storage {
namespace {

// Contentless tables: the events hold the text, the indexes only its
// trigrams, or its characters and pairs of characters. Tokens of the
// lower-cased text, compared case-sensitively, find exactly the events whose
// lower-cased text contains a query of three characters or more in the
// first, of one or two in the second.
constexpr std::string_view search_table_sql =
    "CREATE VIRTUAL TABLE IF NOT EXISTS events_search USING fts5(body, content='', contentless_delete=1, "
    "tokenize='trigram case_sensitive 1')";

// Positions would only tell where in a text a character stands: none are kept.
constexpr std::string_view short_search_table_sql =
    "CREATE VIRTUAL TABLE IF NOT EXISTS events_search_short USING fts5(body, content='', contentless_delete=1, "
    "detail=none, tokenize='short_text')";

// While it holds a row, the events whose sequence is below `below` are not
// yet in the search indexes: they are added from the newest down, in
// batches, after the start.
constexpr std::string_view fill_table_sql = "CREATE TABLE IF NOT EXISTS events_search_fill (below INTEGER NOT NULL)";

// A day is the first ten bytes of occurred_at: every event of a day that
// sorts before a cut-off's day is itself before the cut-off.
constexpr std::string_view usage_table_sql =
    "CREATE TABLE IF NOT EXISTS events_usage (workspace_id TEXT, day TEXT NOT NULL, event_count INTEGER NOT NULL, "
    "estimated_bytes INTEGER NOT NULL);"
    "CREATE UNIQUE INDEX IF NOT EXISTS events_usage_key_idx ON events_usage (workspace_id, day);"
    "CREATE INDEX IF NOT EXISTS events_workspace_occurred_idx ON events (workspace_id, occurred_at);";

// Whether the row `row` names is one the search indexes hold: any but those
// still waiting for the fill.
std::string is_indexed(std::string_view row) {
  return fmt::format("NOT EXISTS (SELECT 1 FROM events_search_fill WHERE {}.sequence < below)", row);
}

std::string search_insert(std::string_view row) {
  std::string sql;
  for (std::string_view table : {events_search_table, events_short_search_table}) {
    sql += fmt::format("INSERT INTO {0} (rowid, body) SELECT {1}.sequence, {2}({3}) WHERE {4};", table, row,
                       unicode_lower_function_name, event_search_text_sql(row), is_indexed(row));
  }
  return sql;
}

std::string search_delete(std::string_view row) {
  std::string sql;
  for (std::string_view table : {events_search_table, events_short_search_table}) {
    sql += fmt::format("DELETE FROM {} WHERE rowid = {}.sequence AND {};", table, row, is_indexed(row));
  }
  return sql;
}

std::string usage_match(std::string_view row) {
  return fmt::format("workspace_id IS {0}.workspace_id AND day = substr({0}.occurred_at, 1, 10)", row);
}

std::string usage_add(std::string_view row) {
  return fmt::format(
      "INSERT INTO events_usage (workspace_id, day, event_count, estimated_bytes) SELECT {0}.workspace_id, "
      "substr({0}.occurred_at, 1, 10), 0, 0 WHERE NOT EXISTS (SELECT 1 FROM events_usage WHERE {1});"
      "UPDATE events_usage SET event_count = event_count + 1, estimated_bytes = estimated_bytes + {2} WHERE {1};",
      row, usage_match(row), event_size_sql(row));
}

std::string usage_remove(std::string_view row) {
  return fmt::format(
      "UPDATE events_usage SET event_count = event_count - 1, estimated_bytes = estimated_bytes - ({1}) WHERE {0};"
      "DELETE FROM events_usage WHERE {0} AND event_count <= 0;",
      usage_match(row), event_size_sql(row));
}

// A workspace's deletion clears workspace_id: only the counts move then,
// the search text is not touched.
std::string triggers_sql() {
  return fmt::format(
      "CREATE TRIGGER IF NOT EXISTS events_recorded AFTER INSERT ON events BEGIN {0}{1} END;"
      "CREATE TRIGGER IF NOT EXISTS events_removed AFTER DELETE ON events BEGIN {2}{3} END;"
      "CREATE TRIGGER IF NOT EXISTS events_text_changed AFTER UPDATE OF sequence, type, source, summary, "
      "payload_json ON events BEGIN {2}{0} END;"
      "CREATE TRIGGER IF NOT EXISTS events_usage_changed AFTER UPDATE OF id, workspace_id, occurred_at, type, "
      "source, summary, payload_json ON events BEGIN {3}{1} END;",
      search_insert("new"), usage_add("new"), search_delete("old"), usage_remove("old"));
}

constexpr std::string_view usage_fill_sql =
    "INSERT INTO events_usage (workspace_id, day, event_count, estimated_bytes) SELECT workspace_id, "
    "substr(occurred_at, 1, 10), COUNT(*), SUM({0}) FROM events GROUP BY 1, 2;";

// Every event there is waits for the fill; none when there are none.
constexpr std::string_view fill_start_sql =
    "INSERT INTO events_search_fill (below) SELECT MAX(sequence) + 1 FROM events HAVING COUNT(*) > 0";

// The triggers, the index and the counts of the layout before the one for
// short queries, whose removals took too few bytes off the counts.
constexpr std::string_view earlier_layout_sql =
    "DROP TRIGGER IF EXISTS events_recorded; DROP TRIGGER IF EXISTS events_removed; DROP TRIGGER IF EXISTS "
    "events_text_changed; DROP TRIGGER IF EXISTS events_usage_changed; DROP TABLE IF EXISTS events_search; "
    "DROP TABLE IF EXISTS events_usage;";

// Everything ensure_blackbox_indexes makes but the index on the events.
constexpr std::string_view whole_layout_sql =
    "DROP TABLE IF EXISTS events_search_short; DROP TABLE IF EXISTS events_search_fill;";

// The events of one batch: the `events` newest of those still waiting, or
// all of them when fewer wait.
StorageResult<void> index_range(Connection& connection, std::int64_t low, std::int64_t below) {
  for (std::string_view table : {events_search_table, events_short_search_table}) {
    auto added = connection.execute(
        fmt::format("INSERT INTO {} (rowid, body) SELECT sequence, {}({}) FROM events WHERE sequence >= ? AND "
                    "sequence < ?",
                    table, unicode_lower_function_name, event_search_text_sql("events")),
        low, below);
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

std::string event_search_text_sql(std::string_view row) {
  return fmt::format("{0}.summary || ' ' || {0}.type || ' ' || {0}.source || ' ' || {0}.payload_json", row);
}

StorageResult<void> ensure_blackbox_indexes(Connection& connection) {
  auto present = has_table(connection, events_short_search_table);
  if (!present) return std::unexpected(present.error());
  if (*present) return {};
  // Made in one go inside the migration's transaction, the triggers seeing
  // no row that the counts also hold; the text of the events already there
  // is indexed after the start, where nobody waits for it. What a layout
  // before made is made again.
  if (auto dropped = connection.execute_batch(earlier_layout_sql); !dropped) return dropped;
  for (std::string_view sql : {search_table_sql, short_search_table_sql, fill_table_sql, usage_table_sql}) {
    if (auto made = connection.execute_batch(sql); !made) return made;
  }
  auto counted = connection.execute_batch(fmt::format(fmt::runtime(usage_fill_sql), event_size_sql("events")));
  if (!counted) return counted;
  if (auto waiting = connection.execute_batch(fill_start_sql); !waiting) return waiting;
  return connection.execute_batch(triggers_sql());
}

StorageResult<void> drop_blackbox_indexes(Connection& connection) {
  if (auto dropped = connection.execute_batch(earlier_layout_sql); !dropped) return dropped;
  return connection.execute_batch(whole_layout_sql);
}

StorageResult<bool> blackbox_search_indexed(Connection& connection) {
  auto waiting = query_int64(connection, "SELECT COUNT(*) FROM events_search_fill");
  if (!waiting) return std::unexpected(waiting.error());
  return *waiting == 0;
}

StorageResult<std::optional<std::int64_t>> blackbox_search_waiting_below(Connection& connection) {
  return query_first_int64(connection, "SELECT below FROM events_search_fill");
}

StorageResult<bool> fill_blackbox_search(Connection& connection, std::int64_t events) {
  return fill_below_watermark(connection, "events_search_fill", events, index_range);
}

}  // namespace brindlemoor::storage
