#pragma once
// One record per successful apply of a thread: the two checkpoints around
// it and exactly the paths it changed. An undo acts only on such a record.

#include <optional>
#include <string>
#include <vector>

#include "storage/database.hpp"

namespace brindlemoor::threads {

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

}  // namespace brindlemoor::threads
