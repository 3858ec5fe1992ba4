#include "runs/store/run_creation_checks.hpp"

#include "storage/tables/agent_run_store.hpp"

#include <array>

namespace brindlemoor::runs {
namespace {

using storage::Connection;
using storage::CreationEntry;
using storage::CreationKind;
using storage::StorageResult;

// The run's id is the entry's owner.
StorageResult<bool> run_names_worktree(Connection& connection, const CreationEntry& entry) {
  return storage::agent_run_store::names_worktree(connection, entry.owner_id, entry.path);
}

StorageResult<bool> run_was_applied(Connection& connection, const CreationEntry& entry) {
  return storage::agent_run_store::was_applied(connection, entry.owner_id);
}

constexpr std::array<storage::CreationDoneCheck, 2> checks{{
    {CreationKind::run_worktree, &run_names_worktree},
    {CreationKind::run_apply, &run_was_applied},
}};

}  // namespace

storage::CreationDoneChecks run_creation_checks() { return checks; }

}  // namespace brindlemoor::runs
