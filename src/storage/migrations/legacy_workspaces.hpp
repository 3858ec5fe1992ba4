#pragma once
// The one-time move of databases from before projects existed: every
// workspace without a project becomes, or joins, the project whose folder is
// the workspace's own folder.

#include "storage/engine/database.hpp"

namespace brindlemoor::storage {

// True only for a database whose `workspaces` table predates `project_id` and
// holds at least one row: the case in which a copy is worth taking before
// the migration. A new database, or one already migrated, gives false.
StorageResult<bool> needs_project_migration(Connection& connection);

// Runs inside the migration transaction, after `project_id` was added. The
// project of a workspace is named "Imported " and the workspace's name; a
// project that already has the workspace's folder is reused as it is.
StorageResult<void> import_legacy_workspaces(Connection& connection);

}  // namespace brindlemoor::storage
