#include "storage/blackbox_search/search_parts.hpp"

#include <fmt/format.h>

#include "storage/blackbox_search/blackbox_indexes.hpp"
#include "storage/engine/delete_each.hpp"
#include "storage/engine/query_value.hpp"
#include "storage/engine/row_loop.hpp"

namespace brindlemoor::storage {
namespace {

// state: 0 while its indexes are used, 1 once detached with its tables
// still there, 2 once they are dropped.
constexpr std::string_view catalog_sql =
    "CREATE TABLE IF NOT EXISTS events_search_parts (part INTEGER PRIMARY KEY, low INTEGER NOT NULL UNIQUE, "
    "state INTEGER NOT NULL DEFAULT 0)";

// Contentless tables: the events hold the text, the indexes only its
// trigrams, or its characters and pairs of characters. Tokens of the
// lower-cased text, compared case-sensitively, find exactly the events whose
// lower-cased text contains a query of three characters or more in the
// first, of one or two in the second.
constexpr std::string_view trigram_table_sql =
    "CREATE VIRTUAL TABLE IF NOT EXISTS {} USING fts5(body, content='', contentless_delete=1, "
    "tokenize='trigram case_sensitive 1')";

// Positions would only tell where in a text a character stands: none are
// kept. Each text is given with its event's workspace as its locale: the
// short texts of a workspace are found, and counted, from the index alone.
constexpr std::string_view short_table_sql =
    "CREATE VIRTUAL TABLE IF NOT EXISTS {} USING fts5(body, content='', contentless_delete=1, detail=none, "
    "locale=1, tokenize='short_text')";

// The parts with the next part's low, the end of their range.
constexpr std::string_view parts_sql =
    "SELECT part, low, (SELECT MIN(next.low) FROM events_search_parts AS next WHERE next.low > "
    "events_search_parts.low) FROM events_search_parts WHERE state = ? ORDER BY low";

StorageResult<std::vector<SearchPart>> parts_in_state(Connection& connection, std::int64_t state) {
  auto rows = connection.prepare(parts_sql);
  if (!rows) return std::unexpected(rows.error());
  if (auto bound = rows->bind_all(state); !bound) return std::unexpected(bound.error());
  std::vector<SearchPart> parts;
  auto read = for_each_row(*rows, [&](const Statement& row) -> StorageResult<void> {
    auto id = row.int64(0);
    auto low = row.int64(1);
    auto high = row.optional_int64(2);
    if (!id) return std::unexpected(id.error());
    if (!low) return std::unexpected(low.error());
    if (!high) return std::unexpected(high.error());
    parts.push_back({*id, *low, *high});
    return {};
  });
  if (!read) return std::unexpected(read.error());
  return parts;
}

// The shadow tables that grow with a part's events, largest first, keyed by
// their rowid: the rest are dropped with the part at once.
struct GrowingShadow {
  std::string_view suffix;
  BatchPace SearchPartDropPace::*pace;
};
constexpr GrowingShadow growing_shadows[] = {{"data", &SearchPartDropPace::pages},
                                             {"docsize", &SearchPartDropPace::sizes}};

// Deletes a batch of rows of the first growing shadow table of `table` that
// has any; false once none has.
StorageResult<bool> shrink_step(Connection& connection, const std::string& table, SearchPartDropPace& paces) {
  for (const auto& [suffix, member] : growing_shadows) {
    const std::string name = fmt::format("{}_{}", table, suffix);
    auto present = has_table(connection, name);
    if (!present) return std::unexpected(present.error());
    if (!*present) continue;
    BatchPace& pace = paces.*member;
    const auto started = std::chrono::steady_clock::now();
    auto deleted =
        delete_each_until(connection, pace.deadline_from(started), fmt::format("SELECT rowid FROM {} LIMIT ?", name),
                          fmt::format("DELETE FROM {} WHERE rowid = ?", name), pace.rows());
    if (!deleted) return std::unexpected(deleted.error());
    if (deleted->deleted == 0) continue;
    pace.took(std::chrono::steady_clock::now() - started);
    return true;
  }
  return false;
}

}  // namespace

std::string search_part_table(std::string_view base, std::int64_t part) {
  if (part == 0) return std::string(base);
  return fmt::format("{}_{}", base, part);
}

StorageResult<void> make_search_parts_catalog(Connection& connection) { return connection.execute_batch(catalog_sql); }

StorageResult<SearchPart> add_search_part(Connection& connection, std::int64_t low) {
  auto id = query_int64(connection, "SELECT COALESCE(MAX(part), -1) + 1 FROM events_search_parts");
  if (!id) return std::unexpected(id.error());
  const std::pair<std::string_view, std::string_view> tables[] = {{events_search_table, trigram_table_sql},
                                                                   {events_short_search_table, short_table_sql}};
  for (const auto& [base, sql] : tables) {
    if (auto made = connection.execute_batch(fmt::format(fmt::runtime(sql), search_part_table(base, *id))); !made) {
      return std::unexpected(made.error());
    }
  }
  auto noted = connection.execute("INSERT INTO events_search_parts (part, low) VALUES (?, ?)", *id, low);
  if (!noted) return std::unexpected(noted.error());
  return SearchPart{*id, low, std::nullopt};
}

StorageResult<std::int64_t> newest_search_part_low(Connection& connection) {
  return query_int64(connection, "SELECT MAX(low) FROM events_search_parts");
}

StorageResult<std::vector<SearchPart>> live_search_parts(Connection& connection) {
  return parts_in_state(connection, 0);
}

StorageResult<std::int64_t> detach_search_parts_below(Connection& connection, std::int64_t keep_from) {
  return connection.execute(
      "UPDATE events_search_parts SET state = 1 WHERE state = 0 AND (SELECT MIN(next.low) FROM events_search_parts "
      "AS next WHERE next.low > events_search_parts.low) <= ?",
      keep_from);
}

StorageResult<bool> drop_detached_search_part_step(Connection& connection, SearchPartDropPace& pace) {
  auto detached = parts_in_state(connection, 1);
  if (!detached) return std::unexpected(detached.error());
  if (detached->empty()) return true;
  const SearchPart& part = detached->front();
  for (std::string_view base : {events_search_table, events_short_search_table}) {
    auto shrunk = shrink_step(connection, search_part_table(base, part.id), pace);
    if (!shrunk) return std::unexpected(shrunk.error());
    if (*shrunk) return false;
  }
  for (std::string_view base : {events_search_table, events_short_search_table}) {
    if (auto dropped = connection.execute_batch(fmt::format("DROP TABLE IF EXISTS {}", search_part_table(base, part.id)));
        !dropped) {
      return std::unexpected(dropped.error());
    }
  }
  auto gone = connection.execute("UPDATE events_search_parts SET state = 2 WHERE part = ?", part.id);
  if (!gone) return std::unexpected(gone.error());
  return detached->size() == 1;
}

StorageResult<void> drop_search_parts(Connection& connection) {
  auto present = has_table(connection, events_search_parts_table);
  if (!present) return std::unexpected(present.error());
  if (!*present) return {};
  auto parts = query_int64(connection, "SELECT COALESCE(MAX(part), -1) FROM events_search_parts");
  if (!parts) return std::unexpected(parts.error());
  for (std::int64_t part = 0; part <= *parts; ++part) {
    for (std::string_view base : {events_search_table, events_short_search_table}) {
      if (auto dropped = connection.execute_batch(fmt::format("DROP TABLE IF EXISTS {}", search_part_table(base, part)));
          !dropped) {
        return dropped;
      }
    }
  }
  return connection.execute_batch("DROP TABLE events_search_parts");
}

}  // namespace brindlemoor::storage
