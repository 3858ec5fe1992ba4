#include "workspaces/records/workspace_row.hpp"

#include "storage/tables/team_definition.hpp"
#include "storage/tables/workspace_store.hpp"

namespace brindlemoor::workspaces {

using storage::StorageResult;

StorageResult<void> upsert_workspace_row(storage::DatabaseHandle& handle, const WorkspaceRow& row) {
  auto tabs = storage::encode_json_for_storage(row.tabs);
  if (!tabs) return std::unexpected(std::move(tabs.error()));
  std::optional<std::string> pane_layout;
  if (row.pane_layout) {
    auto text = storage::encode_json_for_storage(*row.pane_layout);
    if (!text) return std::unexpected(std::move(text.error()));
    pane_layout = std::move(*text);
  }
  auto db = storage::lock_database(handle);
  if (!db) return std::unexpected(std::move(db.error()));
  auto written = storage::workspace_store::upsert(
      db->connection(), {.id = row.id,
                         .path = row.path,
                         .name = row.name,
                         .branch = row.branch,
                         .dirty_files = row.dirty_files,
                         .head_commit = row.head_commit,
                         .is_git_repository = row.is_git_repository,
                         .repository_path = row.repository_path,
                         .project_id = row.project_id,
                         .terminal_profiles_json = *tabs,
                         .active_tab_id = row.active_tab_id,
                         .pane_layout_json = pane_layout,
                         .is_visible = row.is_visible,
                         .last_opened_at = row.last_opened_at});
  if (!written) return std::unexpected(std::move(written.error()));
  return {};
}

}  // namespace brindlemoor::workspaces
