#pragma once
// One record per successful apply of a thread: the two checkpoints around
// it and exactly the paths it changed. An undo acts only on such a record.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "storage/engine/database.hpp"

namespace brindlemoor::threads {

// The most paths one operation records, and an undo works on.
inline constexpr std::size_t max_operation_paths = 4096;

struct ThreadApplyOperation {
  std::string id;
  std::string thread_id;
  std::string workspace_id;
  std::string pre_apply_checkpoint_id;
  std::string applied_checkpoint_id;
  std::vector<std::string> changed_paths;
  std::string status = "applied";  // "applied", "undoing" or "undone"
  std::string created_at;
  std::optional<std::string> undone_at;
};

// Ids must be UUIDs, the workspace id 1 to 200 bytes, at most 4096 paths of
// 1 to 4096 bytes without NUL, the status "applied" and a creation time
// given (InvalidInput, before the database is touched).
storage::StorageResult<void> insert_thread_apply_operation(storage::DatabaseHandle& database,
                                                           const ThreadApplyOperation& operation);

// The operation of this thread and these two checkpoints, or none. The ids
// must be UUIDs (InvalidInput); a path list that is no JSON array of
// strings is DataInvalid.
storage::StorageResult<std::optional<ThreadApplyOperation>> load_thread_apply_operation(
    storage::DatabaseHandle& database, std::string_view thread_id, std::string_view pre_apply_checkpoint_id,
    std::string_view applied_checkpoint_id);

// Removes the operation while it is still "applied": the apply it records
// failed after writing it and was rolled back. True when the row went.
storage::StorageResult<bool> delete_applied_operation(storage::DatabaseHandle& database, std::string_view id);

// The three moves of an undo's claim, each only from the status it leaves;
// true when the row moved. The undone time is 1 to 80 bytes (InvalidInput).
storage::StorageResult<bool> mark_apply_operation_undoing(storage::DatabaseHandle& database, std::string_view id);
storage::StorageResult<bool> revert_apply_operation_to_applied(storage::DatabaseHandle& database, std::string_view id);
storage::StorageResult<bool> mark_apply_operation_undone(storage::DatabaseHandle& database, std::string_view id,
                                                         std::string_view undone_at);

}  // namespace brindlemoor::threads
