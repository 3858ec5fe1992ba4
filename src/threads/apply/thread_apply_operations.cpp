#include "threads/apply/thread_apply_operations.hpp"

#include <algorithm>

#include <nlohmann/json.hpp>

#include "support/random/uuid.hpp"
#include "workspaces/records/stored_order.hpp"

namespace brindlemoor::threads {

namespace {

constexpr std::size_t max_operation_path_bytes = 4096;
constexpr std::size_t max_workspace_id_bytes = 200;

bool is_valid_operation(const ThreadApplyOperation& operation) {
  const auto valid_path = [](const std::string& path) {
    return !path.empty() && path.size() <= max_operation_path_bytes && path.find('\0') == std::string::npos;
  };
  return support::parse_uuid(operation.id) && support::parse_uuid(operation.thread_id) &&
         support::parse_uuid(operation.pre_apply_checkpoint_id) &&
         support::parse_uuid(operation.applied_checkpoint_id) && !operation.workspace_id.empty() &&
         operation.workspace_id.size() <= max_workspace_id_bytes &&
         operation.changed_paths.size() <= max_operation_paths && std::ranges::all_of(operation.changed_paths, valid_path) &&
         operation.status == "applied" && !operation.created_at.empty();
}

using storage::StorageError;
using storage::StorageResult;

StorageResult<bool> update_operation(storage::DatabaseHandle& database, std::string_view sql,
                                     std::string_view id) {
  if (!support::parse_uuid(id)) return std::unexpected(StorageError::invalid_input());
  auto db = storage::lock_database(database);
  if (!db) return std::unexpected(std::move(db.error()));
  auto changed = db->connection().execute(sql, id);
  if (!changed) return std::unexpected(std::move(changed.error()));
  return *changed > 0;
}

}  // namespace

storage::StorageResult<void> insert_thread_apply_operation(storage::DatabaseHandle& database,
                                                           const ThreadApplyOperation& operation) {
  if (!is_valid_operation(operation)) return std::unexpected(storage::StorageError::invalid_input());
  const std::string paths = nlohmann::json(operation.changed_paths).dump();
  auto db = storage::lock_database(database);
  if (!db) return std::unexpected(std::move(db.error()));
  auto inserted = db->connection().execute(
      "INSERT INTO workspace_thread_apply_operations (id, thread_id, workspace_id, pre_apply_checkpoint_id, "
      "applied_checkpoint_id, changed_paths_json, status, created_at, undone_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)",
      operation.id, operation.thread_id, operation.workspace_id, operation.pre_apply_checkpoint_id,
      operation.applied_checkpoint_id, paths, operation.status, operation.created_at, operation.undone_at);
  if (!inserted) return std::unexpected(std::move(inserted.error()));
  return {};
}

StorageResult<std::optional<ThreadApplyOperation>> load_thread_apply_operation(storage::DatabaseHandle& database,
                                                                              std::string_view thread_id,
                                                                              std::string_view pre_apply_checkpoint_id,
                                                                              std::string_view applied_checkpoint_id) {
  if (!support::parse_uuid(thread_id) || !support::parse_uuid(pre_apply_checkpoint_id) ||
      !support::parse_uuid(applied_checkpoint_id)) {
    return std::unexpected(StorageError::invalid_input());
  }
  auto db = storage::lock_database(database);
  if (!db) return std::unexpected(std::move(db.error()));
  auto rows = db->connection().prepare(
      "SELECT id, thread_id, workspace_id, pre_apply_checkpoint_id, applied_checkpoint_id, changed_paths_json, "
      "status, created_at, undone_at FROM workspace_thread_apply_operations WHERE thread_id=? AND "
      "pre_apply_checkpoint_id=? AND applied_checkpoint_id=?");
  if (!rows) return std::unexpected(std::move(rows.error()));
  if (auto bound = rows->bind_all(thread_id, pre_apply_checkpoint_id, applied_checkpoint_id); !bound) {
    return std::unexpected(std::move(bound.error()));
  }
  auto found = rows->step();
  if (!found) return std::unexpected(std::move(found.error()));
  if (!*found) return std::optional<ThreadApplyOperation>();
  ThreadApplyOperation operation;
  std::string paths;
  for (auto [column, field] : {std::pair{0, &operation.id}, std::pair{1, &operation.thread_id},
                               std::pair{2, &operation.workspace_id}, std::pair{3, &operation.pre_apply_checkpoint_id},
                               std::pair{4, &operation.applied_checkpoint_id}, std::pair{5, &paths},
                               std::pair{6, &operation.status}, std::pair{7, &operation.created_at}}) {
    auto text = rows->text(column);
    if (!text) return std::unexpected(std::move(text.error()));
    *field = std::move(*text);
  }
  auto undone_at = rows->optional_text(8);
  if (!undone_at) return std::unexpected(std::move(undone_at.error()));
  operation.undone_at = std::move(*undone_at);
  auto list = workspaces::parse_string_list_json(paths);
  if (!list) return std::unexpected(StorageError::data_invalid("changed_paths_json is not a list of texts"));
  operation.changed_paths = std::move(*list);
  return operation;
}

StorageResult<bool> delete_applied_operation(storage::DatabaseHandle& database, std::string_view id) {
  return update_operation(database, "DELETE FROM workspace_thread_apply_operations WHERE id=? AND status='applied'",
                          id);
}

StorageResult<bool> mark_apply_operation_undoing(storage::DatabaseHandle& database, std::string_view id) {
  return update_operation(
      database, "UPDATE workspace_thread_apply_operations SET status='undoing' WHERE id=? AND status='applied'", id);
}

StorageResult<bool> revert_apply_operation_to_applied(storage::DatabaseHandle& database, std::string_view id) {
  return update_operation(
      database, "UPDATE workspace_thread_apply_operations SET status='applied' WHERE id=? AND status='undoing'", id);
}

StorageResult<bool> mark_apply_operation_undone(storage::DatabaseHandle& database, std::string_view id,
                                                std::string_view undone_at) {
  if (undone_at.empty() || undone_at.size() > 80 || !support::parse_uuid(id)) {
    return std::unexpected(StorageError::invalid_input());
  }
  auto db = storage::lock_database(database);
  if (!db) return std::unexpected(std::move(db.error()));
  auto changed = db->connection().execute(
      "UPDATE workspace_thread_apply_operations SET status='undone', undone_at=? WHERE id=? AND status='undoing'",
      undone_at, id);
  if (!changed) return std::unexpected(std::move(changed.error()));
  return *changed > 0;
}

}  // namespace brindlemoor::threads
