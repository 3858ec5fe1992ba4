#include "projects/project_records.hpp"

#include "support/random/uuid.hpp"
#include "workspaces/records/project_store.hpp"
#include "workspaces/records/workspace_errors.hpp"

namespace brindlemoor::projects {

using storage::StorageResult;
using workspaces::ProjectSummary;

std::expected<ProjectSummary, ipc::CommandError> require_project(storage::DatabaseHandle& handle,
                                                                 std::string_view project_id) {
  if (!support::parse_uuid(project_id)) return std::unexpected(workspaces::errors::desktop_request_invalid());
  auto project = workspaces::load_project_record(handle, project_id);
  if (!project) return std::unexpected(workspaces::workspace_storage_error(project.error()));
  if (!*project) return std::unexpected(workspaces::errors::project_not_found());
  return std::move(**project);
}

StorageResult<void> upsert_project(storage::DatabaseHandle& handle, const ProjectSummary& project) {
  auto db = storage::lock_database(handle);
  if (!db) return std::unexpected(std::move(db.error()));
  auto written = workspaces::project_store::upsert(db->connection(), project);
  if (!written) return std::unexpected(std::move(written.error()));
  return {};
}

}  // namespace brindlemoor::projects
