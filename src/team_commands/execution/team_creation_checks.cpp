#include "team_commands/execution/team_creation_checks.hpp"

#include "storage/tables/team_run_store.hpp"

#include <array>

namespace brindlemoor::team_commands {
namespace {

// The team run's id is the entry's owner.
storage::StorageResult<bool> team_run_names_worktree(storage::Connection& connection,
                                                     const storage::CreationEntry& entry) {
  return storage::team_run_store::names_integration_worktree(connection, entry.owner_id, entry.path);
}

constexpr std::array<storage::CreationDoneCheck, 1> checks{{
    {storage::CreationKind::team_worktree, &team_run_names_worktree},
}};

}  // namespace

storage::CreationDoneChecks team_creation_checks() { return checks; }

}  // namespace brindlemoor::team_commands
