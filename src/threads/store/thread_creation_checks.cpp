#include "threads/store/thread_creation_checks.hpp"

#include "storage/engine/row_loop.hpp"
#include "storage/tables/workspace_thread_store.hpp"

#include <array>

namespace brindlemoor::threads {
namespace {

using storage::Connection;
using storage::CreationEntry;
using storage::CreationKind;
using storage::StorageResult;

// The thread's id is the entry's owner.
StorageResult<bool> thread_is_stored(Connection& connection, const CreationEntry& entry) {
  return storage::workspace_thread_store::exists(connection, entry.owner_id);
}

// An apply's entry keeps its pre-apply checkpoint's id as its base commit.
StorageResult<bool> apply_is_recorded(Connection& connection, const CreationEntry& entry) {
  return storage::has_row(
      connection, "SELECT 1 FROM workspace_thread_apply_operations WHERE thread_id = ? AND pre_apply_checkpoint_id = ?",
      entry.owner_id, entry.base_commit);
}

constexpr std::array<storage::CreationDoneCheck, 2> checks{{
    {CreationKind::thread_worktree, &thread_is_stored},
    {CreationKind::thread_apply, &apply_is_recorded},
}};

}  // namespace

storage::CreationDoneChecks thread_creation_checks() { return checks; }

}  // namespace brindlemoor::threads
