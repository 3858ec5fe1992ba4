#include "workspaces/team_boards/team_board_store.hpp"

#include <fmt/format.h>

#include <nlohmann/json.hpp>

#include "storage/tables/team_definition.hpp"
#include "support/text/time_text.hpp"
#include "teams/team_store.hpp"

namespace brindlemoor::workspaces {

using storage::StorageError;
using storage::StorageResult;

namespace {

StorageResult<void> insert_board_item(storage::Connection& connection, std::string_view team_id,
                                      const TeamBoardItem& item) {
  auto labels = storage::encode_json_for_storage(nlohmann::json(item.labels));
  if (!labels) return std::unexpected(std::move(labels.error()));
  auto inserted = connection.execute(
      "INSERT INTO team_board_items (id, team_id, issue_number, repository, title, body, url, column_name, "
      "labels_json, assignee, source, run_id, pending_sync, github_updated_at) "
      "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
      item.id, team_id, item.issue_number, item.repository, item.title, item.body, item.url,
      team_board_column_text(item.column), *labels, item.assignee, team_board_item_source_text(item.source),
      item.run_id, item.pending_sync, item.github_updated_at);
  if (!inserted) return std::unexpected(std::move(inserted.error()));
  return {};
}

}  // namespace

const std::string& team_board_sync_sql() {
  static const std::string sql = "SELECT last_synced_at,error,syncing FROM team_board_sync WHERE team_id = ?";
  return sql;
}

const std::string& team_board_items_sql() {
  // SQLite sorts NULL lowest, so the items without a number come last.
  static const std::string sql =
      fmt::format("SELECT {} FROM team_board_items WHERE team_id = ? ORDER BY issue_number DESC, title COLLATE NOCASE",
                  teams::team_board_item_columns);
  return sql;
}

StorageResult<TeamBoardSnapshot> load_team_board_items(storage::DatabaseHandle& database, std::string_view team_id) {
  auto db = storage::lock_database(database);
  if (!db) return std::unexpected(std::move(db.error()));
  return load_team_board_items(db->connection(), team_id);
}

StorageResult<void> replace_team_board_items(storage::DatabaseHandle& database, std::string_view team_id,
                                             const std::vector<TeamBoardItem>& items) {
  return storage::with_immediate_transaction(database, [&](storage::Connection& c) -> StorageResult<void> {
    if (auto deleted = c.execute("DELETE FROM team_board_items WHERE team_id = ?", team_id); !deleted) {
      return std::unexpected(std::move(deleted.error()));
    }
    for (const auto& item : items) {
      if (auto inserted = insert_board_item(c, team_id, item); !inserted) return inserted;
    }
    auto stamped = c.execute(
        "INSERT INTO team_board_sync (team_id, last_synced_at, error, syncing) VALUES (?, ?, ?, 0) "
        "ON CONFLICT(team_id) DO UPDATE SET last_synced_at = excluded.last_synced_at, error = excluded.error, "
        "syncing = 0",
        team_id, support::now_rfc3339(), std::nullopt);
    if (!stamped) return std::unexpected(std::move(stamped.error()));
    return {};
  });
}

StorageResult<void> team_board_sync_state(storage::DatabaseHandle& database, std::string_view team_id,
                                          const BoardErrorChange& error, bool syncing) {
  auto db = storage::lock_database(database);
  if (!db) return std::unexpected(std::move(db.error()));
  auto& c = db->connection();
  std::optional<std::string> last_synced_at;
  std::optional<std::string> stored_error;
  {
    // Scoped: the read statement is reset before the write.
    auto row = c.prepare("SELECT last_synced_at, error FROM team_board_sync WHERE team_id = ?");
    if (!row) return std::unexpected(std::move(row.error()));
    if (auto bound = row->bind_all(team_id); !bound) return std::unexpected(std::move(bound.error()));
    auto found = row->step();
    if (!found) return std::unexpected(std::move(found.error()));
    if (*found) {
      auto synced = row->optional_text(0);
      if (!synced) return std::unexpected(std::move(synced.error()));
      auto stored = row->optional_text(1);
      if (!stored) return std::unexpected(std::move(stored.error()));
      last_synced_at = std::move(*synced);
      stored_error = std::move(*stored);
    }
  }
  const auto& written = error.keep_stored ? stored_error : error.error;
  auto upserted = c.execute(
      "INSERT INTO team_board_sync (team_id, last_synced_at, error, syncing) VALUES (?, ?, ?, ?) "
      "ON CONFLICT(team_id) DO UPDATE SET error = excluded.error, syncing = excluded.syncing",
      team_id, last_synced_at, written, syncing);
  if (!upserted) return std::unexpected(std::move(upserted.error()));
  return {};
}

StorageResult<bool> set_team_board_item_column(storage::DatabaseHandle& database, std::string_view item_id,
                                               std::optional<TeamBoardColumn> column, bool pending_sync,
                                               const BoardRunChange& run) {
  auto db = storage::lock_database(database);
  if (!db) return std::unexpected(std::move(db.error()));
  auto& c = db->connection();
  std::string stored_column;
  std::optional<std::string> stored_run;
  {
    // Scoped: the read statement is reset before the write.
    auto row = c.prepare("SELECT column_name, pending_sync, run_id FROM team_board_items WHERE id = ?");
    if (!row) return std::unexpected(std::move(row.error()));
    if (auto bound = row->bind_all(item_id); !bound) return std::unexpected(std::move(bound.error()));
    auto found = row->step();
    if (!found) return std::unexpected(std::move(found.error()));
    if (!*found) return std::unexpected(StorageError::invalid_input());
    auto text = row->text(0);
    if (!text) return std::unexpected(std::move(text.error()));
    auto linked = row->optional_text(2);
    if (!linked) return std::unexpected(std::move(linked.error()));
    stored_column = std::move(*text);
    stored_run = std::move(*linked);
  }
  const std::string written_column = column ? std::string(team_board_column_text(*column)) : stored_column;
  const auto& written_run = run.keep_stored ? stored_run : run.run_id;
  auto changed = c.execute("UPDATE team_board_items SET column_name = ?, pending_sync = ?, run_id = ? WHERE id = ?",
                           written_column, pending_sync, written_run, item_id);
  if (!changed) return std::unexpected(std::move(changed.error()));
  return *changed > 0;
}

StorageResult<std::int64_t> delete_team_board_item(storage::Connection& connection, std::string_view item_id) {
  return connection.execute("DELETE FROM team_board_items WHERE id = ?", item_id);
}

StorageResult<std::int64_t> unlink_team_board_items_from_run(storage::Connection& connection,
                                                             std::string_view run_id) {
  return connection.execute("UPDATE team_board_items SET run_id = NULL WHERE run_id = ?", run_id);
}

}  // namespace brindlemoor::workspaces
