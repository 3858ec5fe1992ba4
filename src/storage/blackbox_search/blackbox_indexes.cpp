#include "storage/blackbox_search/blackbox_indexes.hpp"

#include <algorithm>
#include <limits>
#include <optional>

#include <fmt/format.h>

#include "storage/blackbox_search/blackbox_usage.hpp"
#include "storage/blackbox_search/search_parts.hpp"
#include "storage/blackbox_search/watermark_fill.hpp"
#include "storage/engine/query_value.hpp"
#include "storage/engine/unicode_lower_function.hpp"
#include "storage/engine/unsynced_commits.hpp"

namespace brindlemoor::storage {
namespace {

// The workspaces whose events the short index may still hold under them
// after they left (a workspace's deletion clears workspace_id, and the
// index is not rewritten then).
constexpr std::string_view moved_table_sql =
    "CREATE TABLE IF NOT EXISTS events_search_moved (workspace_id TEXT PRIMARY KEY) WITHOUT ROWID";

// The pages a merge is asked for at a time.
constexpr std::int64_t merge_pages = 8;
// How long the merges before a batch of the fill may last: the step that
// the filler's pace gives a batch.
constexpr auto fill_merge_step = std::chrono::milliseconds(20);

// While it holds a row, the events whose sequence is below `below` are not
// yet in the search indexes: they are added from the newest down, in
// batches, after the start.
constexpr std::string_view fill_table_sql = "CREATE TABLE IF NOT EXISTS events_search_fill (below INTEGER NOT NULL)";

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

// The triggers that write the search parts (with those of a layout before
// the parts, which also wrote the counts).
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

// The triggers of the live parts, made again whenever the live parts
// change (and those of a layout before the parts dropped).
StorageResult<void> write_search_triggers(Connection& connection) {
  auto parts = live_search_parts(connection);
  if (!parts) return std::unexpected(parts.error());
  if (auto dropped = drop_search_triggers(connection); !dropped) return dropped;
  std::string sql;
  for (const SearchPart& part : *parts) sql += part_triggers_sql(part);
  return connection.execute_batch(sql);
}

// A workspace's deletion clears workspace_id: the search text is not
// touched then, and the workspace is noted as one whose events the short
// index may still hold under it (checked first: the deletion's own conflict
// handling would override an OR IGNORE).
constexpr std::string_view moved_trigger_sql =
    "CREATE TRIGGER IF NOT EXISTS events_workspace_moved AFTER UPDATE OF workspace_id ON events WHEN "
    "old.workspace_id IS NOT NULL AND new.workspace_id IS NOT old.workspace_id BEGIN INSERT INTO "
    "events_search_moved (workspace_id) SELECT old.workspace_id WHERE NOT EXISTS (SELECT 1 FROM "
    "events_search_moved WHERE workspace_id = old.workspace_id); END;";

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

// Everything ensure_blackbox_indexes makes but the parts' tables.
constexpr std::string_view whole_layout_sql =
    "DROP TABLE IF EXISTS events_search_short; DROP TABLE IF EXISTS events_search_fill; DROP TRIGGER IF EXISTS "
    "events_workspace_moved; DROP TABLE IF EXISTS events_search_moved;";

// The search indexes of a layout before the parts, with every trigger that
// writes them.
constexpr std::string_view search_layout_sql =
    "DROP TRIGGER IF EXISTS events_recorded; DROP TRIGGER IF EXISTS events_removed; DROP TRIGGER IF EXISTS "
    "events_text_changed; DROP TABLE IF EXISTS events_search; DROP TABLE IF EXISTS events_search_short; "
    "DROP TABLE IF EXISTS events_search_fill;";

// The settings of the merges a write sets off, with the values they have
// while they run (FTS5's own defaults).
struct MergeSetting {
  std::string_view name;
  std::int64_t running;
};
constexpr MergeSetting merge_settings[] = {{"automerge", 4}, {"deletemerge", 10}};

// A setting's change first writes out what the index gathered in memory, with
// the merges as they were: a write between a pause and its end merges
// nothing.
StorageResult<void> set_merges(Connection& connection, const std::vector<std::string>& tables, bool paused) {
  for (const std::string& table : tables) {
    for (const auto& [name, running] : merge_settings) {
      auto set = connection.execute(fmt::format("INSERT INTO {0} ({0}, rank) VALUES (?, ?)", table), name,
                                    paused ? std::int64_t{0} : running);
      if (!set) return std::unexpected(set.error());
    }
  }
  return {};
}

// The events of one batch: the `events` newest of those still waiting, or
// all of them when fewer wait. In the order of their sequence: an index
// given a rowid below the last one writes out all it has gathered, a
// segment for each event that the sequence's descending index would hand
// it otherwise.
// Each part takes the events of the batch that its range covers. Its
// indexes merge nothing meanwhile: the merge that a write sets off can take
// hundreds of pages, several times a batch's own work, and the fill's steps
// do it instead (fill_blackbox_search).
StorageResult<void> index_range(Connection& connection, std::int64_t low, std::int64_t below) {
  auto parts = live_search_parts(connection);
  if (!parts) return std::unexpected(parts.error());
  std::vector<std::string> written;
  for (const SearchPart& part : *parts) {
    const std::int64_t from = std::max(low, part.low);
    const std::int64_t to = part.high ? std::min(below, *part.high) : below;
    if (from >= to) continue;
    for (std::string_view base : {events_search_table, events_short_search_table}) {
      const std::string table = search_part_table(base, part.id);
      if (auto paused = set_merges(connection, {table}, true); !paused) return paused;
      written.push_back(table);
      auto added = connection.execute(
          fmt::format("INSERT INTO {} (rowid, body) SELECT sequence, {} FROM events WHERE sequence >= ? AND "
                      "sequence < ? ORDER BY sequence",
                      table, indexed_text_sql(base, "events")),
          from, to);
      if (!added) return std::unexpected(added.error());
    }
  }
  return set_merges(connection, written, false);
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

StorageResult<void> set_live_merges(Connection& connection, bool paused) {
  auto tables = live_tables(connection);
  if (!tables) return std::unexpected(tables.error());
  return set_merges(connection, *tables, paused);
}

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

StorageResult<void> ensure_search_layout(Connection& connection, std::int64_t part_events) {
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
  // Made in one go inside the migration's transaction; the text of the
  // events already there is indexed after the start, where nobody waits for
  // it. What a layout before made is made again.
  if (auto dropped = connection.execute_batch(search_layout_sql); !dropped) return dropped;
  for (std::string_view sql : {fill_table_sql, moved_table_sql}) {
    if (auto made = connection.execute_batch(sql); !made) return made;
  }
  if (auto made = make_search_parts_catalog(connection); !made) return made;
  if (auto made = add_parts_over_events(connection, part_events); !made) return made;
  if (auto waiting = connection.execute_batch(start_fill_sql("events_search_fill")); !waiting) return waiting;
  if (auto written = write_search_triggers(connection); !written) return written;
  return connection.execute_batch(moved_trigger_sql);
}

}  // namespace

std::string event_search_text_sql(std::string_view row) {
  return fmt::format("{0}.summary || ' ' || {0}.type || ' ' || {0}.source || ' ' || {0}.payload_json", row);
}

StorageResult<void> ensure_blackbox_indexes(Connection& connection, std::int64_t part_events) {
  if (auto searched = ensure_search_layout(connection, part_events); !searched) return searched;
  return ensure_blackbox_usage(connection);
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
  if (auto dropped = connection.execute_batch(search_layout_sql); !dropped) return dropped;
  if (auto dropped = connection.execute_batch(whole_layout_sql); !dropped) return dropped;
  return drop_blackbox_usage(connection);
}

StorageResult<void> pause_blackbox_search_merges(Connection& connection) { return set_live_merges(connection, true); }

StorageResult<void> resume_blackbox_search_merges(Connection& connection) { return set_live_merges(connection, false); }

// A merge that wrote nothing changed fewer than two rows. A merge stops
// only between two terms, and a common one fills hundreds of pages: the
// merges are asked for a few pages at a time, so that a step outlasts its
// deadline by one such term at most.
StorageResult<bool> merge_blackbox_search(Connection& connection, std::chrono::steady_clock::time_point deadline) {
  auto tables = live_tables(connection);
  if (!tables) return std::unexpected(tables.error());
  for (const std::string& table : *tables) {
    while (true) {
      auto before = query_int64(connection, "SELECT total_changes()");
      if (!before) return std::unexpected(before.error());
      auto merged =
          connection.execute(fmt::format("INSERT INTO {0} ({0}, rank) VALUES ('merge', ?)", table), merge_pages);
      if (!merged) return std::unexpected(merged.error());
      auto after = query_int64(connection, "SELECT total_changes()");
      if (!after) return std::unexpected(after.error());
      if (*after - *before < 2) break;
      if (std::chrono::steady_clock::now() >= deadline) return false;
    }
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

// The merges that the batches before put off come first, until the step's
// deadline: the batch follows them when they are done before it.
StorageResult<bool> fill_blackbox_search(Connection& connection, std::int64_t events) {
  const auto deadline = std::chrono::steady_clock::now() + fill_merge_step;
  auto merged = unsynced_transaction(connection, [&](Connection& c) { return merge_blackbox_search(c, deadline); });
  if (!merged) return merged;
  if (!*merged || std::chrono::steady_clock::now() >= deadline) return false;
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
