#include "storage/blackbox_indexes.hpp"

#include <fmt/format.h>

#include "storage/query_value.hpp"
#include "storage/unicode_lower_function.hpp"

namespace brindlemoor::storage {
namespace {

// A contentless table: the events hold the text, the index only its
// trigrams. Trigrams of the lower-cased text, compared case-sensitively,
// find exactly the events whose lower-cased text contains a query of three
// characters or more.
constexpr std::string_view search_table_sql =
    "CREATE VIRTUAL TABLE IF NOT EXISTS events_search USING fts5(body, content='', contentless_delete=1, "
    "tokenize='trigram case_sensitive 1')";

// A day is the first ten bytes of occurred_at: every event of a day that
// sorts before a cut-off's day is itself before the cut-off.
constexpr std::string_view usage_table_sql =
    "CREATE TABLE IF NOT EXISTS events_usage (workspace_id TEXT, day TEXT NOT NULL, event_count INTEGER NOT NULL, "
    "estimated_bytes INTEGER NOT NULL);"
    "CREATE UNIQUE INDEX IF NOT EXISTS events_usage_key_idx ON events_usage (workspace_id, day);"
    "CREATE INDEX IF NOT EXISTS events_workspace_occurred_idx ON events (workspace_id, occurred_at);";

std::string search_insert(std::string_view row) {
  return fmt::format("INSERT INTO events_search (rowid, body) VALUES ({0}.sequence, {1}({2}));", row,
                     unicode_lower_function_name, event_search_text_sql(row));
}

std::string search_delete(std::string_view row) {
  return fmt::format("DELETE FROM events_search WHERE rowid = {}.sequence;", row);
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
      "UPDATE events_usage SET event_count = event_count - 1, estimated_bytes = estimated_bytes - {1} WHERE {0};"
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

std::string fill_sql() {
  return fmt::format(
      "INSERT INTO events_search (rowid, body) SELECT sequence, {0}({1}) FROM events;"
      "INSERT INTO events_usage (workspace_id, day, event_count, estimated_bytes) SELECT workspace_id, "
      "substr(occurred_at, 1, 10), COUNT(*), SUM({2}) FROM events GROUP BY 1, 2;",
      unicode_lower_function_name, event_search_text_sql("events"), event_size_sql("events"));
}

StorageResult<bool> has_search_table(Connection& connection) {
  auto present = query_int64(connection, "SELECT COUNT(*) FROM sqlite_schema WHERE type = 'table' AND name = ?",
                             events_search_table);
  if (!present) return std::unexpected(present.error());
  return *present != 0;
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
  auto present = has_search_table(connection);
  if (!present) return std::unexpected(present.error());
  if (*present) return {};
  // Made and filled in one go, inside the migration's transaction: the
  // triggers see no row that the fill also counts.
  if (auto made = connection.execute_batch(search_table_sql); !made) return made;
  if (auto made = connection.execute_batch(usage_table_sql); !made) return made;
  if (auto filled = connection.execute_batch(fill_sql()); !filled) return filled;
  return connection.execute_batch(triggers_sql());
}

}  // namespace brindlemoor::storage
