#include "projects/updates/project_updates.hpp"

#include <string>
#include <vector>

#include "projects/project_records.hpp"
#include "projects/updates/workspace_release.hpp"
#include "projects/workspace_exclusions.hpp"
#include "storage/tables/workspace_store.hpp"
#include "support/text/utf8.hpp"
#include "terminals/sessions/terminal_service.hpp"
#include "terminals/sessions/transcripts.hpp"
#include "terminals/workspace/workspace_terminal_state.hpp"
#include "workspaces/records/project_store.hpp"
#include "workspaces/records/workspace_errors.hpp"

namespace brindlemoor::projects {

namespace workspace_errors = workspaces::errors;
using storage::StorageResult;

namespace {

constexpr std::size_t max_renamed_project_bytes = 80;

// The ids of the project's visible workspaces, in row order.
StorageResult<std::vector<std::string>> visible_workspace_ids(storage::Connection& connection,
                                                              const std::string& project_id) {
  return storage::workspace_store::visible_ids_of_project(connection, project_id);
}

// Deletes the project and hides its visible workspaces, dropping their saved
// transcripts; false when no project row was there to delete.
StorageResult<bool> delete_project_rows(storage::Connection& connection, const std::string& project_id) {
  auto deleted = workspaces::project_store::remove(connection, project_id);
  if (!deleted) return std::unexpected(std::move(deleted.error()));
  if (*deleted == 0) return false;

  auto workspace_ids = visible_workspace_ids(connection, project_id);
  if (!workspace_ids) return std::unexpected(std::move(workspace_ids.error()));
  for (const auto& id : *workspace_ids) {
    if (auto hidden = storage::workspace_store::hide(connection, id); !hidden) {
      return std::unexpected(std::move(hidden.error()));
    }
    if (auto dropped = terminals::drop_workspace_transcripts(connection, id); !dropped) {
      return std::unexpected(std::move(dropped.error()));
    }
  }
  return true;
}

// A worktree workspace's folder and the repository it belongs to.
struct WorktreeFolder {
  std::string folder;
  std::string repository;
};

// Every worktree workspace of the project, hidden ones included.
StorageResult<std::vector<WorktreeFolder>> worktree_folders(storage::DatabaseHandle& handle,
                                                            const std::string& project_id) {
  auto db = storage::lock_database(handle);
  if (!db) return std::unexpected(std::move(db.error()));
  auto rows = storage::workspace_store::git_folders_of_project(db->connection(), project_id);
  if (!rows) return std::unexpected(std::move(rows.error()));
  std::vector<WorktreeFolder> folders;
  for (auto& row : *rows) {
    if (row.repository_path) folders.push_back({std::move(row.path), std::move(*row.repository_path)});
  }
  return folders;
}

// Once the project is gone none of its workspaces can be reopened, so their
// folders no longer need keeping out of the repository's main checkout. The
// project is removed either way: a line left behind only hides a folder.
void stop_excluding_worktree_folders(storage::DatabaseHandle& handle, const std::string& project_id) {
  auto folders = worktree_folders(handle, project_id);
  if (!folders) return;
  for (const auto& [folder, repository] : *folders) {
    static_cast<void>(stop_excluding_workspace_folder(repository, folder));
  }
}

}  // namespace

std::expected<workspaces::DesktopSnapshot, ipc::CommandError> rename_project(const core::ApplicationState& state,
                                                                             const RenameProjectRequest& request) {
  const auto name = support::trim_white_space(request.name);
  if (name.empty() || name.size() > max_renamed_project_bytes) {
    return std::unexpected(workspace_errors::desktop_request_invalid());
  }
  if (auto project = require_project(*state.database, request.project_id); !project) {
    return std::unexpected(std::move(project.error()));
  }
  StorageResult<std::int64_t> renamed = [&]() -> StorageResult<std::int64_t> {
    auto db = storage::lock_database(*state.database);
    if (!db) return std::unexpected(std::move(db.error()));
    return workspaces::project_store::rename(db->connection(), request.project_id, name);
  }();
  if (!renamed) return std::unexpected(workspaces::workspace_storage_error(renamed.error()));
  if (*renamed == 0) return std::unexpected(workspace_errors::project_not_found());
  return workspaces::load_desktop_snapshot(state, std::nullopt);
}

std::expected<workspaces::DesktopSnapshot, ipc::CommandError> remove_project(const core::ApplicationState& state,
                                                                             const ProjectIdRequest& request) {
  if (auto project = require_project(*state.database, request.id); !project) {
    return std::unexpected(std::move(project.error()));
  }
  // One terminal operation from the stops to the answer, so that no terminal
  // starts in a workspace of the project before its rows are gone.
  return terminals::as_terminal_operation(
      state, [&]() -> std::expected<workspaces::DesktopSnapshot, ipc::CommandError> {
        // Every visible workspace of the project, not only those that a snapshot
        // would list, or some would be hidden with their terminals still running.
        auto running = [&]() -> StorageResult<std::vector<std::string>> {
          auto db = storage::lock_database(*state.database);
          if (!db) return std::unexpected(std::move(db.error()));
          return visible_workspace_ids(db->connection(), request.id);
        }();
        if (!running) return std::unexpected(workspaces::workspace_storage_error(running.error()));
        for (const auto& id : *running) terminals::stop_workspace_sessions(state, id);

        auto deleted = storage::with_immediate_transaction(*state.database, [&](storage::Connection& connection) {
          return delete_project_rows(connection, request.id);
        });
        if (!deleted) return std::unexpected(workspaces::workspace_storage_error(deleted.error()));
        if (!*deleted) return std::unexpected(workspace_errors::project_not_found());
        for (const auto& id : *running) release_workspace_work(state, id);
        stop_excluding_worktree_folders(*state.database, request.id);
        return workspaces::load_desktop_snapshot(state, std::nullopt);
      });
}

}  // namespace brindlemoor::projects
