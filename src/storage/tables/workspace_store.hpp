#pragma once
// Every statement on the workspaces table. The callers hold the database
// lock or the transaction a statement belongs in, so a write that goes with
// other tables (a hidden workspace's transcripts, say) still commits with
// them. A write gives how many rows it changed.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "storage/engine/database.hpp"
#include "storage/engine/row_loop.hpp"

namespace brindlemoor::storage::workspace_store {

// A row as it is written: the fourteen columns in table order, the two JSON
// columns as their stored text.
struct WorkspaceRowText {
  std::string_view id;
  std::string_view path;
  std::string_view name;
  std::string_view branch;
  std::int64_t dirty_files = 0;
  std::string_view head_commit;
  bool is_git_repository = false;
  std::optional<std::string_view> repository_path;
  std::optional<std::string_view> project_id;
  std::string_view terminal_profiles_json;
  std::optional<std::string_view> active_tab_id;
  std::optional<std::string_view> pane_layout_json;
  bool is_visible = true;
  std::string_view last_opened_at;
};

// Keyed by `path`: an existing row for the folder keeps its id, takes every
// other value and becomes visible whatever `is_visible` says.
StorageResult<std::int64_t> upsert(Connection& connection, const WorkspaceRowText& row);

// The statement that selects the columns of `select_list` of the row with an
// id (the one parameter).
std::string select_by_id_sql(std::string_view select_list);

// Any row at the folder, a hidden one too.
StorageResult<bool> exists_at_path(Connection& connection, std::string_view path);
StorageResult<std::optional<std::string>> visible_id_at_path(Connection& connection, std::string_view path);
StorageResult<bool> is_visible(Connection& connection, std::string_view id);

// What a project's creation asks of the row at a folder, hidden or not.
struct PathFacts {
  bool is_visible = false;
  std::optional<std::string> project_id;
  bool is_git_repository = false;
};
StorageResult<std::optional<PathFacts>> facts_at_path(Connection& connection, std::string_view path);

// Every visible id, in no set order.
StorageResult<std::vector<std::string>> visible_ids(Connection& connection);
// The text of the read of every visible id in row order, for a reader that
// looks at the raw rows (the snapshot fingerprints them before it sorts).
std::string_view visible_ids_in_row_order_sql();

template <class OnRow>
StorageResult<void> for_each_visible_id_in_row_order(Connection& connection, OnRow&& on_row) {
  auto rows = connection.prepare(visible_ids_in_row_order_sql());
  if (!rows) return std::unexpected(std::move(rows.error()));
  return for_each_row(*rows, std::forward<OnRow>(on_row));
}
StorageResult<std::vector<std::string>> visible_ids_in_row_order(Connection& connection);
// The project's visible workspaces, in row order.
StorageResult<std::vector<std::string>> visible_ids_of_project(Connection& connection, std::string_view project_id);

// The project's Git workspaces, hidden ones too: each folder and its
// repository, when the row names one.
struct GitFolder {
  std::string path;
  std::optional<std::string> repository_path;
};
StorageResult<std::vector<GitFolder>> git_folders_of_project(Connection& connection, std::string_view project_id);

// Every folder of a workspace (hidden ones too) or project, and of their
// repositories, each once.
StorageResult<std::vector<std::string>> folders_with_projects(Connection& connection);

StorageResult<std::int64_t> hide(Connection& connection, std::string_view id);
// The writes below change only a visible row.
StorageResult<std::int64_t> hide_visible(Connection& connection, std::string_view id);
StorageResult<std::int64_t> rename_visible(Connection& connection, std::string_view id, std::string_view name);
StorageResult<std::int64_t> mark_visible_opened(Connection& connection, std::string_view id, std::string_view now);

}  // namespace brindlemoor::storage::workspace_store
