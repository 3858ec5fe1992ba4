#pragma once
// Projects as the project commands look them up and register them.

#include <expected>
#include <optional>
#include <string_view>

#include "ipc/command_error.hpp"
#include "storage/engine/database.hpp"
#include "workspaces/records/project_summary.hpp"

namespace brindlemoor::projects {

// The stored project of an id that reads as a UUID in one of its usual text
// forms (else INVALID_ARGUMENT), looked up by the text exactly as given:
// PROJECT_NOT_FOUND when there is none, storage failures mapped for the
// workspace commands.
std::expected<workspaces::ProjectSummary, ipc::CommandError> require_project(storage::DatabaseHandle& handle,
                                                                             std::string_view project_id);

// Registers the project; a row of the same path that appeared meanwhile takes
// the new name, repository, default branch and kind and keeps its id.
storage::StorageResult<void> upsert_project(storage::DatabaseHandle& handle, const workspaces::ProjectSummary& project);

}  // namespace brindlemoor::projects
