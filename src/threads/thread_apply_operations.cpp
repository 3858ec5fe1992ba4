#include "threads/thread_apply_operations.hpp"

#include <algorithm>

#include <nlohmann/json.hpp>

#include "support/uuid.hpp"

namespace brindlemoor::threads {

namespace {

constexpr std::size_t max_operation_paths = 4096;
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

}  // namespace brindlemoor::threads
