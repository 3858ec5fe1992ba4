#include "projects/project_records.hpp"

#include "support/random/uuid.hpp"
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
  auto written = db->connection().execute(
      "INSERT INTO projects (id,path,name,repository_path,default_branch,created_at,kind) VALUES (?,?,?,?,?,?,?) "
      "ON CONFLICT(path) DO UPDATE SET name=excluded.name,repository_path=excluded.repository_path,"
      "default_branch=excluded.default_branch,kind=excluded.kind",
      project.id, project.path, project.name, project.repository_path, project.default_branch, project.created_at,
      project.kind);
  if (!written) return std::unexpected(std::move(written.error()));
  return {};
}

}  // namespace brindlemoor::projects
