#include "events/blackbox_event_store.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "storage/blackbox_search/blackbox_indexes.hpp"
#include "storage/blackbox_search/blackbox_usage.hpp"

namespace brindlemoor::events::blackbox_event_store {
namespace {

using storage::Connection;
using storage::StorageResult;

// Each statement that writes the search indexes flushes what the indexes
// gathered before it into a segment of their own, which later merges cost
// again: the rows of a batch are inserted a few statements' worth at a time.
constexpr std::size_t rows_per_insert = 64;

std::string rows_insert_sql(std::size_t rows) {
  std::string sql =
      "INSERT INTO events (id,workspace_id,sequence,occurred_at,type,source,summary,payload_json) VALUES ";
  for (std::size_t at = 0; at < rows; ++at) sql += at == 0 ? "(?,?,?,?,?,?,?,?)" : ",(?,?,?,?,?,?,?,?)";
  return sql;
}

// Numbered from `first` on, in order, in one statement.
StorageResult<void> insert_part(Connection& connection, const std::optional<std::string>& workspace_id,
                                std::span<const EventRow> rows, std::int64_t first) {
  auto statement = connection.prepare(rows_insert_sql(rows.size()));
  if (!statement) return std::unexpected(std::move(statement.error()));
  constexpr int columns = 8;
  for (std::size_t at = 0; at < rows.size(); ++at) {
    const EventRow& row = rows[at];
    const std::int64_t sequence = first + static_cast<std::int64_t>(at);
    if (auto bound = statement->bind_from(static_cast<int>(at) * columns + 1, row.id, workspace_id, sequence,
                                          row.occurred_at, row.type, row.source, row.summary, row.payload_text);
        !bound) {
      return bound;
    }
  }
  auto done = statement->step();
  if (!done) return std::unexpected(std::move(done.error()));
  return {};
}

}  // namespace

StorageResult<std::int64_t> next_sequence(Connection& connection) {
  return storage::next_blackbox_sequence(connection);
}

StorageResult<void> insert_event(Connection& connection, const std::optional<std::string>& workspace_id,
                                 std::int64_t sequence, const EventRow& row) {
  auto inserted = connection.execute(
      "INSERT INTO events (id,workspace_id,sequence,occurred_at,type,source,summary,payload_json) "
      "VALUES (?,?,?,?,?,?,?,?)",
      row.id, workspace_id, sequence, row.occurred_at, row.type, row.source, row.summary, row.payload_text);
  if (!inserted) return std::unexpected(std::move(inserted.error()));
  return {};
}

StorageResult<void> insert_events(Connection& connection, const std::optional<std::string>& workspace_id,
                                  std::span<const EventRow> rows, std::int64_t first) {
  for (std::size_t at = 0; at < rows.size(); at += rows_per_insert) {
    auto part = rows.subspan(at, std::min(rows_per_insert, rows.size() - at));
    if (auto inserted = insert_part(connection, workspace_id, part, first + static_cast<std::int64_t>(at));
        !inserted) {
      return inserted;
    }
  }
  return {};
}

StorageResult<storage::RowsDeleted> delete_batch_before(Connection& connection,
                                                        const std::optional<std::string>& workspace_id,
                                                        std::string_view cutoff, std::int64_t limit,
                                                        std::chrono::steady_clock::time_point deadline) {
  return storage::delete_each_until(
      connection, deadline,
      fmt::format("SELECT sequence FROM {} WHERE workspace_key = {} AND occurred_at < ? LIMIT ?",
                  storage::events_times_table, storage::times_workspace_key_sql("?")),
      "DELETE FROM events WHERE sequence = ?", limit, workspace_id, cutoff);
}

StorageResult<storage::RowsDeleted> delete_batch_below(Connection& connection, std::int64_t below,
                                                       std::string_view cutoff, std::int64_t limit,
                                                       std::chrono::steady_clock::time_point deadline) {
  return storage::delete_each_until(
      connection, deadline, "SELECT rowid FROM events WHERE sequence < ? AND occurred_at < ? ORDER BY sequence LIMIT ?",
      "DELETE FROM events WHERE rowid = ?", limit, below, cutoff);
}

}  // namespace brindlemoor::events::blackbox_event_store
