#pragma once
// Every statement on the projects table but the folder sweep's union with
// the workspaces, which the workspaces store writes. The callers hold the database
// lock or the transaction a statement belongs in (a project's removal hides
// its workspaces in the same one). A write gives how many rows it changed.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "storage/engine/database.hpp"
#include "workspaces/records/project_summary.hpp"

namespace brindlemoor::workspaces::project_store {

storage::StorageResult<std::optional<ProjectSummary>> find_by_id(storage::Connection& connection, std::string_view id);
// By the folder's path text.
storage::StorageResult<std::optional<ProjectSummary>> find_by_path(storage::Connection& connection,
                                                                   std::string_view path);

// Every project, oldest first (rows created at the same time in row order).
storage::StorageResult<std::vector<ProjectSummary>> in_creation_order(storage::Connection& connection);

// Every project's id, in no set order.
storage::StorageResult<std::vector<std::string>> ids(storage::Connection& connection);

// Keyed by `path`: a row of the same path keeps its id and creation time and
// takes the new name, repository, default branch and kind.
storage::StorageResult<std::int64_t> upsert(storage::Connection& connection, const ProjectSummary& project);

storage::StorageResult<std::int64_t> rename(storage::Connection& connection, std::string_view id,
                                            std::string_view name);

storage::StorageResult<std::int64_t> remove(storage::Connection& connection, std::string_view id);

}  // namespace brindlemoor::workspaces::project_store
