#include "storage/blackbox_search/blackbox_indexes.hpp"

#include <algorithm>
#include <limits>
#include <optional>
#include <unordered_map>

#include <fmt/format.h>

#include "storage/blackbox_search/search_parts.hpp"
#include "storage/blackbox_search/watermark_fill.hpp"
#include "storage/engine/query_value.hpp"
#include "storage/engine/row_loop.hpp"
#include "storage/engine/unicode_lower_function.hpp"

namespace brindlemoor::storage {
namespace {

// The workspaces whose events the short index may still hold under them
// after they left (a workspace's deletion clears workspace_id, and the
// index is not rewritten then).
constexpr std::string_view moved_table_sql =
    "CREATE TABLE IF NOT EXISTS events_search_moved (workspace_id TEXT PRIMARY KEY) WITHOUT ROWID";

// While it holds a row, the events whose sequence is below `below` are not
// yet in the search indexes: they are added from the newest down, in
// batches, after the start.
constexpr std::string_view fill_table_sql = "CREATE TABLE IF NOT EXISTS events_search_fill (below INTEGER NOT NULL)";

// A day is the first ten bytes of occurred_at: every event of a day that
// sorts before a cut-off's day is itself before the cut-off.
constexpr std::string_view usage_table_sql =
    "CREATE TABLE IF NOT EXISTS events_usage (workspace_id TEXT, day TEXT NOT NULL, event_count INTEGER NOT NULL, "
    "estimated_bytes INTEGER NOT NULL);"
    "CREATE UNIQUE INDEX IF NOT EXISTS events_usage_key_idx ON events_usage (workspace_id, day);";

// Its sort is the longest step of a first start on a year of events: SQLite's
// sorter shares it out to threads of its own, joined before it returns.
constexpr std::string_view time_index_sql =
    "CREATE INDEX IF NOT EXISTS events_workspace_occurred_idx ON events (workspace_id, occurred_at)";
constexpr int time_index_sorter_threads = 4;

StorageResult<void> make_time_index(Connection& connection) {
  if (auto shared = connection.execute_batch(fmt::format("PRAGMA threads = {}", time_index_sorter_threads)); !shared) {
    return shared;
  }
  auto made = connection.execute_batch(time_index_sql);
  auto alone = connection.execute_batch("PRAGMA threads = 0");
  if (!made) return made;
  return alone;
}

// Whether the row `row` names is one the search indexes hold: any but those
// still waiting for the fill.
std::string is_indexed(std::string_view row) {
  return fmt::format("NOT EXISTS (SELECT 1 FROM events_search_fill WHERE {}.sequence < below)", row);
}

// The text that `table` indexes for the row `row` names.
std::string indexed_text_sql(std::string_view table, std::string_view row) {
  const std::string lowered = fmt::format("{}({})", unicode_lower_function_name, event_search_text_sql(row));
  if (table != events_short_search_table) return lowered;
  return fmt::format("fts5_locale({}.workspace_id, {})", row, lowered);
}

// That the row `row` names falls in `part`'s range and is one the indexes
// hold.
std::string in_part(std::string_view row, const SearchPart& part) {
  std::string sql;
  if (part.low != first_part_low) sql += fmt::format("{}.sequence >= {} AND ", row, part.low);
  if (part.high) sql += fmt::format("{}.sequence < {} AND ", row, *part.high);
  return sql + is_indexed(row);
}

std::string part_insert(std::string_view row, const SearchPart& part) {
  std::string sql;
  for (std::string_view base : {events_search_table, events_short_search_table}) {
    sql += fmt::format("INSERT INTO {0} (rowid, body) SELECT {1}.sequence, {2} WHERE {3};",
                       search_part_table(base, part.id), row, indexed_text_sql(base, row), in_part(row, part));
  }
  return sql;
}

std::string part_delete(std::string_view row, const SearchPart& part) {
  std::string sql;
  for (std::string_view base : {events_search_table, events_short_search_table}) {
    sql += fmt::format("DELETE FROM {} WHERE rowid = {}.sequence AND {};", search_part_table(base, part.id), row,
                       in_part(row, part));
  }
  return sql;
}

// The triggers of one part: each runs only for the events of its range, so
// that an event costs one part's work, whatever the number of parts.
std::string part_triggers_sql(const SearchPart& part) {
  return fmt::format(
      "CREATE TRIGGER events_search_{0}_recorded AFTER INSERT ON events WHEN {1} BEGIN {2} END;"
      "CREATE TRIGGER events_search_{0}_removed AFTER DELETE ON events WHEN {3} BEGIN {4} END;"
      "CREATE TRIGGER events_search_{0}_changed AFTER UPDATE OF sequence, type, source, summary, payload_json ON "
      "events WHEN ({3}) OR ({1}) BEGIN {4}{2} END;",
      part.id, in_part("new", part), part_insert("new", part), in_part("old", part), part_delete("old", part));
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

// The triggers that write the search parts, with the counts' own on insert
// and delete (and those of a layout before the parts).
StorageResult<void> drop_search_triggers(Connection& connection) {
  auto rows = connection.prepare(
      "SELECT name FROM sqlite_schema WHERE type = 'trigger' AND tbl_name = 'events' AND (name IN "
      "('events_recorded', 'events_removed', 'events_text_changed') OR name LIKE 'events^_search^_%' ESCAPE '^')");
  if (!rows) return std::unexpected(rows.error());
  auto triggers = rows->texts();
  if (!triggers) return std::unexpected(triggers.error());
  std::string sql;
  for (const std::string& trigger : *triggers) sql += fmt::format("DROP TRIGGER {};", trigger);
  return connection.execute_batch(sql);
}

// The triggers of the counts, and those of the live parts, made again
// whenever the live parts change (with those of a layout before the parts).
StorageResult<void> write_search_triggers(Connection& connection) {
  auto parts = live_search_parts(connection);
  if (!parts) return std::unexpected(parts.error());
  if (auto dropped = drop_search_triggers(connection); !dropped) return dropped;
  std::string sql = fmt::format(
      "CREATE TRIGGER events_recorded AFTER INSERT ON events BEGIN {} END;"
      "CREATE TRIGGER events_removed AFTER DELETE ON events BEGIN {} END;",
      usage_add("new"), usage_remove("old"));
  for (const SearchPart& part : *parts) sql += part_triggers_sql(part);
  return connection.execute_batch(sql);
}

// A workspace's deletion clears workspace_id: only the counts move then,
// the search text is not touched, and the workspace is noted as one whose
// events the short index may still hold under it (checked first: the
// deletion's own conflict handling would override an OR IGNORE).
std::string other_triggers_sql() {
  return fmt::format(
      "CREATE TRIGGER IF NOT EXISTS events_usage_changed AFTER UPDATE OF id, workspace_id, occurred_at, type, "
      "source, summary, payload_json ON events BEGIN {0}{1} END;"
      "CREATE TRIGGER IF NOT EXISTS events_workspace_moved AFTER UPDATE OF workspace_id ON events WHEN "
      "old.workspace_id IS NOT NULL AND new.workspace_id IS NOT old.workspace_id BEGIN INSERT INTO "
      "events_search_moved (workspace_id) SELECT old.workspace_id WHERE NOT EXISTS (SELECT 1 FROM "
      "events_search_moved WHERE workspace_id = old.workspace_id); END;",
      usage_remove("old"), usage_add("new"));
}

// The parts over the events already there: one from the lowest sequence
// on, and a new one every `part_events` sequences up to the highest.
StorageResult<void> add_parts_over_events(Connection& connection, std::int64_t part_events) {
  if (auto first = add_search_part(connection, first_part_low); !first) return std::unexpected(first.error());
  auto lowest = query_first_int64(connection, "SELECT MIN(sequence) FROM events");
  auto highest = query_first_int64(connection, "SELECT MAX(sequence) FROM events");
  if (!lowest) return std::unexpected(lowest.error());
  if (!highest) return std::unexpected(highest.error());
  if (!*lowest || !*highest) return {};
  for (std::int64_t low = **lowest + part_events; low <= **highest; low += part_events) {
    if (auto added = add_search_part(connection, low); !added) return std::unexpected(added.error());
  }
  return {};
}

// The counts of the events already there, gathered in one pass over the
// table: SQLite's GROUP BY would sort every event first, several times the
// pass itself in a year of history.
StorageResult<void> count_events(Connection& connection) {
  struct Group {
    std::optional<std::string> workspace_id;
    std::string day;
    std::int64_t events = 0;
    std::int64_t bytes = 0;
  };
  std::unordered_map<std::string, Group> groups;
  auto rows = connection.prepare(
      fmt::format("SELECT workspace_id, substr(occurred_at, 1, 10), {} FROM events", event_size_sql("events")));
  if (!rows) return std::unexpected(rows.error());
  std::string key;
  auto counted = for_each_row(*rows, [&](const Statement& row) -> StorageResult<void> {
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
  if (!counted) return counted;
  for (const auto& [ignored, group] : groups) {
    auto kept = connection.execute(
        "INSERT INTO events_usage (workspace_id, day, event_count, estimated_bytes) VALUES (?, ?, ?, ?)",
        group.workspace_id, group.day, group.events, group.bytes);
    if (!kept) return std::unexpected(kept.error());
  }
  return {};
}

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
    "DROP TABLE IF EXISTS events_search_short; DROP TABLE IF EXISTS events_search_fill; DROP TRIGGER IF EXISTS "
    "events_workspace_moved; DROP TABLE IF EXISTS events_search_moved;";

// The search indexes of the layout before the short index knew each event's
// workspace, with every trigger that writes them: the counts stay.
constexpr std::string_view search_layout_sql =
    "DROP TRIGGER IF EXISTS events_recorded; DROP TRIGGER IF EXISTS events_removed; DROP TRIGGER IF EXISTS "
    "events_text_changed; DROP TRIGGER IF EXISTS events_usage_changed; DROP TABLE IF EXISTS events_search; "
    "DROP TABLE IF EXISTS events_search_short; DROP TABLE IF EXISTS events_search_fill;";

// The events of one batch: the `events` newest of those still waiting, or
// all of them when fewer wait. In the order of their sequence: an index
// given a rowid below the last one writes out all it has gathered, a
// segment for each event that the sequence's descending index would hand
// it otherwise.
// Each part takes the events of the batch that its range covers.
StorageResult<void> index_range(Connection& connection, std::int64_t low, std::int64_t below) {
  auto parts = live_search_parts(connection);
  if (!parts) return std::unexpected(parts.error());
  for (const SearchPart& part : *parts) {
    const std::int64_t from = std::max(low, part.low);
    const std::int64_t to = part.high ? std::min(below, *part.high) : below;
    if (from >= to) continue;
    for (std::string_view base : {events_search_table, events_short_search_table}) {
      auto added = connection.execute(
          fmt::format("INSERT INTO {} (rowid, body) SELECT sequence, {} FROM events WHERE sequence >= ? AND "
                      "sequence < ? ORDER BY sequence",
                      search_part_table(base, part.id), indexed_text_sql(base, "events")),
          from, to);
      if (!added) return std::unexpected(added.error());
    }
  }
  return {};
}

// The tables of the live parts, oldest part first.
StorageResult<std::vector<std::string>> live_tables(Connection& connection) {
  auto parts = live_search_parts(connection);
  if (!parts) return std::unexpected(parts.error());
  std::vector<std::string> tables;
  for (const SearchPart& part : *parts) {
    for (std::string_view base : {events_search_table, events_short_search_table}) {
      tables.push_back(search_part_table(base, part.id));
    }
  }
  return tables;
}

// The settings of the merges a removal sets off, with the values they have
// while they run (FTS5's own defaults).
struct MergeSetting {
  std::string_view name;
  std::int64_t running;
};
constexpr MergeSetting merge_settings[] = {{"automerge", 4}, {"deletemerge", 10}};

// Whether the short index is of the layout that keeps each event's workspace.
StorageResult<bool> keeps_workspaces(Connection& connection) {
  auto moved = has_table(connection, "events_search_moved");
  if (!moved || !*moved) return moved;
  auto made = query_first_int64(
      connection,
      fmt::format("SELECT instr(sql, 'locale=1') > 0 FROM sqlite_schema WHERE name = '{}'", events_short_search_table));
  if (!made) return std::unexpected(made.error());
  return made->value_or(0) != 0;
}

StorageResult<void> set_merges(Connection& connection, bool paused) {
  auto tables = live_tables(connection);
  if (!tables) return std::unexpected(tables.error());
  for (const std::string& table : *tables) {
    for (const auto& [name, running] : merge_settings) {
      auto set = connection.execute(fmt::format("INSERT INTO {0} ({0}, rank) VALUES (?, ?)", table), name,
                                    paused ? std::int64_t{0} : running);
      if (!set) return std::unexpected(set.error());
    }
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

StorageResult<void> ensure_blackbox_indexes(Connection& connection, std::int64_t part_events) {
  auto parted = has_table(connection, events_search_parts_table);
  if (!parted) return std::unexpected(parted.error());
  if (*parted) return {};
  auto present = has_table(connection, events_short_search_table);
  if (!present) return std::unexpected(present.error());
  auto current = *present ? keeps_workspaces(connection) : StorageResult<bool>(false);
  if (!current) return std::unexpected(current.error());
  // The one index of the layout before the parts becomes the first part.
  if (*current) {
    if (auto made = make_search_parts_catalog(connection); !made) return made;
    auto first = connection.execute("INSERT INTO events_search_parts (part, low) VALUES (0, ?)", first_part_low);
    if (!first) return std::unexpected(first.error());
    return write_search_triggers(connection);
  }
  // Made in one go inside the migration's transaction, the triggers seeing
  // no row that the counts also hold; the text of the events already there
  // is indexed after the start, where nobody waits for it. What a layout
  // before made is made again: the counts too unless they are there.
  const bool counted = *present;
  if (auto dropped = connection.execute_batch(counted ? search_layout_sql : earlier_layout_sql); !dropped) {
    return dropped;
  }
  for (std::string_view sql : {fill_table_sql, moved_table_sql, usage_table_sql}) {
    if (auto made = connection.execute_batch(sql); !made) return made;
  }
  if (auto made = make_search_parts_catalog(connection); !made) return made;
  if (auto made = add_parts_over_events(connection, part_events); !made) return made;
  if (auto made = make_time_index(connection); !made) return made;
  if (!counted) {
    if (auto filled = count_events(connection); !filled) return filled;
  }
  if (auto waiting = connection.execute_batch(fill_start_sql); !waiting) return waiting;
  if (auto written = write_search_triggers(connection); !written) return written;
  return connection.execute_batch(other_triggers_sql());
}

StorageResult<bool> blackbox_short_search_holds_workspace(Connection& connection, std::string_view workspace_id) {
  auto moved = query_first_int64(connection, "SELECT 1 FROM events_search_moved WHERE workspace_id = ?",
                                 std::string(workspace_id));
  if (!moved) return std::unexpected(moved.error());
  return !moved->has_value();
}

StorageResult<void> drop_blackbox_indexes(Connection& connection) {
  if (auto dropped = drop_search_triggers(connection); !dropped) return dropped;
  if (auto dropped = drop_search_parts(connection); !dropped) return dropped;
  if (auto dropped = connection.execute_batch(earlier_layout_sql); !dropped) return dropped;
  return connection.execute_batch(whole_layout_sql);
}

StorageResult<void> pause_blackbox_search_merges(Connection& connection) { return set_merges(connection, true); }

StorageResult<void> resume_blackbox_search_merges(Connection& connection) { return set_merges(connection, false); }

// A merge that wrote nothing changed fewer than two rows. A merge stops
// only between two terms, and a common one lists nearly every event: a step
// merges one index, not both, so that it waits for one such term at most.
StorageResult<bool> merge_blackbox_search(Connection& connection, std::int64_t pages) {
  auto tables = live_tables(connection);
  if (!tables) return std::unexpected(tables.error());
  for (const std::string& table : *tables) {
    auto before = query_int64(connection, "SELECT total_changes()");
    if (!before) return std::unexpected(before.error());
    auto merged = connection.execute(fmt::format("INSERT INTO {0} ({0}, rank) VALUES ('merge', ?)", table), pages);
    if (!merged) return std::unexpected(merged.error());
    auto after = query_int64(connection, "SELECT total_changes()");
    if (!after) return std::unexpected(after.error());
    if (*after - *before >= 2) return false;
  }
  return true;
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

// One after the highest sequence, and past the newest part's low even when
// its events are gone: a sequence below it would fall in an older part's
// range. Read in one statement with that low, as each event recorded asks.
StorageResult<std::int64_t> next_blackbox_sequence(Connection& connection, std::int64_t part_events) {
  auto row = connection.prepare(
      "SELECT COALESCE(MAX(sequence), 0) + 1, (SELECT MAX(low) FROM events_search_parts) FROM events");
  if (!row) return std::unexpected(row.error());
  auto stepped = row->step();
  if (!stepped) return std::unexpected(stepped.error());
  auto following = row->int64(0);
  auto newest = row->int64(1);
  if (!following) return following;
  if (!newest) return newest;
  const std::int64_t sequence = std::max(*following, *newest);
  if (sequence - std::max<std::int64_t>(*newest, 1) < part_events) return sequence;
  if (auto added = add_search_part(connection, sequence); !added) return std::unexpected(added.error());
  if (auto written = write_search_triggers(connection); !written) return std::unexpected(written.error());
  return sequence;
}

StorageResult<std::int64_t> detach_blackbox_search_parts(Connection& connection, std::int64_t keep_from) {
  auto detached = detach_search_parts_below(connection, keep_from);
  if (!detached) return std::unexpected(detached.error());
  if (*detached > 0) {
    if (auto written = write_search_triggers(connection); !written) return std::unexpected(written.error());
  }
  auto live = live_search_parts(connection);
  if (!live) return std::unexpected(live.error());
  return live->empty() ? first_part_low : live->front().low;
}

}  // namespace brindlemoor::storage
