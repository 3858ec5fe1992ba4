#include "projects/creation/new_workspace.hpp"

#include "projects/creation/project_paths.hpp"
#include "storage/tables/workspace_store.hpp"
#include "support/random/uuid.hpp"
#include "terminals/workspace/workspace_start.hpp"
#include "workspaces/records/workspace_errors.hpp"
#include "workspaces/records/workspace_id.hpp"

namespace brindlemoor::projects {

using namespace workspaces;

WorkspaceSummary new_workspace_summary(NewWorkspace values) {
  const std::string tab_id = support::new_uuid_text();
  const std::string pane_id = support::new_uuid_text();

  TerminalTab tab;
  tab.id = tab_id;
  tab.name = "Terminals";
  tab.layout = TerminalTabLayout::grid;
  tab.active_terminal_id = values.terminals.empty() ? std::string() : values.terminals.front().id;
  tab.terminals = std::move(values.terminals);

  WorkspaceSummary summary;
  summary.active_tab_id = tab_id;
  summary.branch = std::move(values.branch);
  summary.dirty_files = values.dirty_files;
  summary.head_commit = std::move(values.head_commit);
  summary.id = workspace_id_for_path(values.folder);
  summary.is_git_repository = values.is_git_repository;
  summary.name = std::move(values.name);
  summary.pane_layout = WorkspacePaneLayout{pane_id, WorkspacePaneNode{WorkspacePaneLeaf{tab_id, pane_id, {tab_id}}}};
  summary.path = display_path(values.folder);
  summary.project_id = std::move(values.project_id);
  summary.repository_path = std::move(values.repository_path);
  summary.tabs.push_back(WorkspaceTab{std::move(tab)});
  return summary;
}

std::expected<WorkspaceRecord, ipc::CommandError> read_back_visible_workspace_at(storage::DatabaseHandle& handle,
                                                                                 std::string_view path) {
  storage::StorageResult<std::optional<std::string>> id = [&]() -> storage::StorageResult<std::optional<std::string>> {
    auto db = storage::lock_database(handle);
    if (!db) return std::unexpected(std::move(db.error()));
    return storage::workspace_store::visible_id_at_path(db->connection(), path);
  }();
  if (!id) return std::unexpected(workspace_storage_error(id.error()));
  if (!*id) return std::unexpected(workspaces::errors::workspace_not_found());
  return load_visible_workspace(handle, **id);
}

void start_workspace_if_requested(bool start, const core::ApplicationState& state, std::string_view workspace_id) {
  if (start) static_cast<void>(terminals::start_workspace_terminals(state, workspace_id));
}

}  // namespace brindlemoor::projects
