#include "storage/blackbox_search/blackbox_named_ids.hpp"

#include <array>
#include <limits>
#include <utility>

#include <fmt/format.h>

#include "storage/blackbox_search/watermark_fill.hpp"
#include "storage/engine/query_value.hpp"

namespace brindlemoor::storage {
namespace {

// Keyed by the name first: a filter reads one name's events and nothing else.
constexpr std::string_view names_table_sql =
    "CREATE TABLE IF NOT EXISTS events_named_ids (id TEXT NOT NULL, kind INTEGER NOT NULL, sequence INTEGER NOT "
    "NULL, PRIMARY KEY (id, kind, sequence)) WITHOUT ROWID;"
    "CREATE TABLE IF NOT EXISTS events_named_ids_fill (below INTEGER NOT NULL);";

constexpr std::string_view names_drop_sql =
    "DROP TRIGGER IF EXISTS events_named_recorded; DROP TRIGGER IF EXISTS events_named_removed; "
    "DROP TRIGGER IF EXISTS events_named_changed; DROP TABLE IF EXISTS events_named_ids; "
    "DROP TABLE IF EXISTS events_named_ids_fill;";

constexpr std::array<std::pair<std::string_view, int>, 4> named_keys{{
    {"$.runId", named_run},
    {"$.previousRunId", named_run},
    {"$.replacementRunId", named_run},
    {"$.taskId", named_task},
}};

// The names of the row `row` names, one select per key, read from `from`
// (empty inside a trigger). A payload that is not JSON names nothing; CASE,
// unlike AND, checks it before any path is read. Only a text can equal an id.
std::string names_sql(std::string_view row, std::string_view from) {
  std::string sql;
  for (const auto& [path, kind] : named_keys) {
    if (!sql.empty()) sql += " UNION ALL ";
    sql += fmt::format(
        "SELECT CASE WHEN json_valid({0}.payload_json) THEN json_extract({0}.payload_json, '{1}') END AS id, {2} AS "
        "kind, {0}.sequence AS sequence{3}",
        row, path, kind, from);
  }
  return fmt::format("SELECT id, kind, sequence FROM ({}) WHERE typeof(id) = 'text'", sql);
}

// An event that names a run twice keeps one row for it.
std::string names_insert(std::string_view row, std::string_view from, std::string_view condition) {
  return fmt::format("INSERT OR IGNORE INTO events_named_ids (id, kind, sequence) {}{};", names_sql(row, from),
                     condition);
}

std::string names_delete(std::string_view row) {
  return fmt::format(
      "DELETE FROM events_named_ids WHERE sequence = {0}.sequence AND kind IN ({1}, {2}) AND id IN (SELECT id FROM "
      "({3}));",
      row, named_run, named_task, names_sql(row, ""));
}

// The events still waiting for the fill get their names from it alone.
std::string names_triggers_sql() {
  const std::string recorded =
      names_insert("new", "", " AND NOT EXISTS (SELECT 1 FROM events_named_ids_fill WHERE new.sequence < below)");
  return fmt::format(
      "CREATE TRIGGER IF NOT EXISTS events_named_recorded AFTER INSERT ON events BEGIN {0} END;"
      "CREATE TRIGGER IF NOT EXISTS events_named_removed AFTER DELETE ON events BEGIN {1} END;"
      "CREATE TRIGGER IF NOT EXISTS events_named_changed AFTER UPDATE OF sequence, payload_json ON events "
      "BEGIN {1}{0} END;",
      recorded, names_delete("old"));
}

}  // namespace

StorageResult<void> ensure_blackbox_named_ids(Connection& connection) {
  auto present = has_table(connection, events_named_ids_table);
  if (!present) return std::unexpected(present.error());
  if (*present) return {};
  if (auto made = connection.execute_batch(names_table_sql); !made) return made;
  if (auto waiting = connection.execute_batch(start_fill_sql("events_named_ids_fill")); !waiting) return waiting;
  return connection.execute_batch(names_triggers_sql());
}

StorageResult<void> drop_blackbox_named_ids(Connection& connection) { return connection.execute_batch(names_drop_sql); }

StorageResult<std::optional<std::int64_t>> blackbox_named_ids_waiting_below(Connection& connection) {
  return query_first_int64(connection, "SELECT below FROM events_named_ids_fill");
}

StorageResult<bool> fill_blackbox_named_ids(Connection& connection, std::int64_t events) {
  return fill_below_watermark(connection, "events_named_ids_fill", events,
                              [](Connection& c, std::int64_t low, std::int64_t below) {
                                return c.execute(names_insert("events",
                                                              " FROM events WHERE events.sequence >= ?1 AND "
                                                              "events.sequence < ?2",
                                                              ""),
                                                 low, below);
                              });
}

}  // namespace brindlemoor::storage
