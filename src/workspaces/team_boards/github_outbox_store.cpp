#include "workspaces/team_boards/github_outbox_store.hpp"

#include "storage/tables/team_definition.hpp"
#include "support/text/time_text.hpp"
#include "support/text/utf8.hpp"

namespace brindlemoor::workspaces {

using storage::StorageError;
using storage::StorageResult;

namespace {

constexpr std::size_t max_outbox_error_chars = 4000;

template <class T>
StorageResult<void> as_void(StorageResult<T> result) {
  if (!result) return std::unexpected(std::move(result.error()));
  return {};
}

}  // namespace

std::string github_outbox_move_id(std::string_view item_id) { return "move:" + std::string(item_id); }

StorageResult<void> write_github_outbox_move(storage::DatabaseHandle& database, std::string_view team_id,
                                             std::string_view item_id, TeamBoardColumn column) {
  const nlohmann::json payload{{"column", std::string(team_board_column_text(column))},
                               {"itemId", std::string(item_id)}};
  const std::string now = support::now_rfc3339();
  auto db = storage::lock_database(database);
  if (!db) return std::unexpected(std::move(db.error()));
  auto text = storage::encode_json_for_storage(payload);
  if (!text) return std::unexpected(std::move(text.error()));
  return as_void(db->connection().execute(
      "INSERT INTO team_github_outbox (id, team_id, kind, payload_json, attempts, last_error, created_at, updated_at) "
      "VALUES (?, ?, ?, ?, 0, NULL, ?, ?) ON CONFLICT(id) DO UPDATE SET kind = excluded.kind, "
      "payload_json = excluded.payload_json, attempts = 0, last_error = NULL, updated_at = excluded.updated_at",
      github_outbox_move_id(item_id), team_id, github_outbox_move_kind, *text, now, now));
}

StorageResult<GitHubOutboxEntry> read_github_outbox_row(const storage::Statement& row) {
  GitHubOutboxEntry entry;
  auto id = row.text(0);
  if (!id) return std::unexpected(std::move(id.error()));
  auto team_id = row.text(1);
  if (!team_id) return std::unexpected(std::move(team_id.error()));
  auto kind = row.text(2);
  if (!kind) return std::unexpected(std::move(kind.error()));
  auto payload = row.text(3);
  if (!payload) return std::unexpected(std::move(payload.error()));
  auto attempts = row.int64(4);
  if (!attempts) return std::unexpected(std::move(attempts.error()));
  auto updated_at = row.text(5);
  if (!updated_at) return std::unexpected(std::move(updated_at.error()));
  entry.payload = nlohmann::json::parse(*payload, nullptr, false);
  if (entry.payload.is_discarded()) return std::unexpected(StorageError::data_invalid("outbox payload is not JSON"));
  entry.id = std::move(*id);
  entry.team_id = std::move(*team_id);
  entry.kind = std::move(*kind);
  entry.attempts = *attempts;
  entry.updated_at = std::move(*updated_at);
  return entry;
}

StorageResult<std::vector<GitHubOutboxEntry>> read_github_outbox(storage::DatabaseHandle& database) {
  auto db = storage::lock_database(database);
  if (!db) return std::unexpected(std::move(db.error()));
  auto rows = db->connection().prepare(
      "SELECT id, team_id, kind, payload_json, attempts, updated_at FROM team_github_outbox ORDER BY created_at");
  if (!rows) return std::unexpected(std::move(rows.error()));
  std::vector<GitHubOutboxEntry> entries;
  while (true) {
    auto found = rows->step();
    if (!found) return std::unexpected(std::move(found.error()));
    if (!*found) break;
    if (auto entry = read_github_outbox_row(*rows)) entries.push_back(std::move(*entry));
  }
  return entries;
}

StorageResult<void> record_github_outbox_failure(storage::DatabaseHandle& database, std::string_view id,
                                                 std::string_view sentence) {
  auto db = storage::lock_database(database);
  if (!db) return std::unexpected(std::move(db.error()));
  return as_void(db->connection().execute(
      "UPDATE team_github_outbox SET attempts = attempts + 1, last_error = ?, updated_at = ? WHERE id = ?",
      support::cut_at_char_count(sentence, max_outbox_error_chars), support::now_rfc3339(), id));
}

StorageResult<void> delete_github_outbox_entry(storage::DatabaseHandle& database, std::string_view id) {
  auto db = storage::lock_database(database);
  if (!db) return std::unexpected(std::move(db.error()));
  return as_void(db->connection().execute("DELETE FROM team_github_outbox WHERE id = ?", id));
}

}  // namespace brindlemoor::workspaces
