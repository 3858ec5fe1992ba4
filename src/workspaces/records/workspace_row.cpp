#include "workspaces/records/workspace_row.hpp"

#include "storage/team_definition.hpp"

namespace brindlemoor::workspaces {

using storage::StorageResult;

namespace {

constexpr std::string_view upsert_sql =
    "INSERT INTO workspaces (id,path,name,branch,dirty_files,head_commit,is_git_repository,repository_path,project_id,"
    "terminal_profiles_json,active_tab_id,pane_layout_json,is_visible,last_opened_at) "
    "VALUES (?,?,?,?,?,?,?,?,?,?,?,?,?,?) "
    "ON CONFLICT(path) DO UPDATE SET name=excluded.name,branch=excluded.branch,dirty_files=excluded.dirty_files,"
    "head_commit=excluded.head_commit,is_git_repository=excluded.is_git_repository,"
    "repository_path=excluded.repository_path,project_id=excluded.project_id,"
    "terminal_profiles_json=excluded.terminal_profiles_json,active_tab_id=excluded.active_tab_id,"
    "pane_layout_json=excluded.pane_layout_json,is_visible=1,last_opened_at=excluded.last_opened_at";

}  // namespace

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
  auto written = db->connection().execute(upsert_sql, row.id, row.path, row.name, row.branch, row.dirty_files,
                                          row.head_commit, row.is_git_repository, row.repository_path, row.project_id,
                                          *tabs, row.active_tab_id, pane_layout, row.is_visible, row.last_opened_at);
  if (!written) return std::unexpected(std::move(written.error()));
  return {};
}

}  // namespace brindlemoor::workspaces
