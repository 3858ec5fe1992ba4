#include "projects/creation/project_creation_checks.hpp"

#include "storage/engine/row_loop.hpp"
#include "storage/tables/workspace_store.hpp"

#include <array>

namespace brindlemoor::projects {
namespace {

using storage::Connection;
using storage::CreationEntry;
using storage::CreationKind;
using storage::StorageResult;

// A hidden workspace still names its folder: it may be reopened.
StorageResult<bool> workspace_names_path(Connection& connection, const CreationEntry& entry) {
  return storage::workspace_store::exists_at_path(connection, entry.path);
}

// The project's id is the entry's owner.
StorageResult<bool> project_names_folder(Connection& connection, const CreationEntry& entry) {
  return storage::has_row(connection, "SELECT 1 FROM projects WHERE id = ? AND path = ?", entry.owner_id, entry.path);
}

constexpr std::array<storage::CreationDoneCheck, 3> checks{{
    {CreationKind::workspace_worktree, &workspace_names_path},
    {CreationKind::workspace_folder, &workspace_names_path},
    {CreationKind::project_git, &project_names_folder},
}};

}  // namespace

storage::CreationDoneChecks project_creation_checks() { return checks; }

}  // namespace brindlemoor::projects
