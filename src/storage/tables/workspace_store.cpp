#include "storage/tables/workspace_store.hpp"

#include <algorithm>
#include <utility>

#include "storage/engine/row_loop.hpp"

namespace brindlemoor::storage::workspace_store {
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

StorageResult<std::vector<std::string>> texts_of(Connection& connection, std::string_view sql) {
  auto rows = connection.prepare(sql);
  if (!rows) return std::unexpected(std::move(rows.error()));
  return rows->texts();
}

StorageResult<std::vector<std::string>> texts_of(Connection& connection, std::string_view sql,
                                                 std::string_view parameter) {
  auto rows = connection.prepare(sql);
  if (!rows) return std::unexpected(std::move(rows.error()));
  if (auto bound = rows->bind_all(parameter); !bound) return std::unexpected(std::move(bound.error()));
  return rows->texts();
}

StorageResult<std::optional<std::string>> first_text(Connection& connection, std::string_view sql,
                                                     std::string_view parameter) {
  return select_one(
      connection, sql, [](const Statement& row) { return row.text(0); }, parameter);
}

}  // namespace

StorageResult<std::int64_t> upsert(Connection& connection, const WorkspaceRowText& row) {
  return connection.execute(upsert_sql, row.id, row.path, row.name, row.branch, row.dirty_files, row.head_commit,
                            row.is_git_repository, row.repository_path, row.project_id, row.terminal_profiles_json,
                            row.active_tab_id, row.pane_layout_json, row.is_visible, row.last_opened_at);
}

std::string select_by_id_sql(std::string_view select_list) {
  std::string sql = "SELECT ";
  sql.append(select_list).append(" FROM workspaces WHERE id = ?");
  return sql;
}

StorageResult<bool> exists_at_path(Connection& connection, std::string_view path) {
  return has_row(connection, "SELECT 1 FROM workspaces WHERE path = ?", path);
}

StorageResult<std::optional<std::string>> visible_id_at_path(Connection& connection, std::string_view path) {
  return first_text(connection, "SELECT id FROM workspaces WHERE path = ? AND is_visible = 1", path);
}

StorageResult<bool> is_visible(Connection& connection, std::string_view id) {
  auto found = first_text(connection, "SELECT id FROM workspaces WHERE id = ? AND is_visible = 1", id);
  if (!found) return std::unexpected(std::move(found.error()));
  return found->has_value();
}

StorageResult<std::optional<PathFacts>> facts_at_path(Connection& connection, std::string_view path) {
  return select_one(
      connection, "SELECT is_visible,project_id,is_git_repository FROM workspaces WHERE path = ?",
      [](const Statement& row) -> StorageResult<PathFacts> {
        auto visible = row.int64(0);
        auto project_id = row.optional_text(1);
        auto is_git_repository = row.int64(2);
        if (!visible) return std::unexpected(std::move(visible.error()));
        if (!project_id) return std::unexpected(std::move(project_id.error()));
        if (!is_git_repository) return std::unexpected(std::move(is_git_repository.error()));
        return PathFacts{*visible != 0, std::move(*project_id), *is_git_repository != 0};
      },
      path);
}

StorageResult<std::vector<std::string>> visible_ids(Connection& connection) {
  return texts_of(connection, "SELECT id FROM workspaces WHERE is_visible = 1");
}

std::string_view visible_ids_in_row_order_sql() {
  return "SELECT id FROM workspaces WHERE is_visible = 1 ORDER BY rowid ASC";
}

StorageResult<std::vector<std::string>> visible_ids_in_row_order(Connection& connection) {
  return texts_of(connection, visible_ids_in_row_order_sql());
}

StorageResult<std::vector<std::string>> visible_ids_of_project(Connection& connection, std::string_view project_id) {
  return texts_of(connection, "SELECT id FROM workspaces WHERE project_id = ? AND is_visible = 1", project_id);
}

StorageResult<std::vector<GitFolder>> git_folders_of_project(Connection& connection, std::string_view project_id) {
  auto rows =
      connection.prepare("SELECT path, repository_path FROM workspaces WHERE project_id = ? AND is_git_repository = 1");
  if (!rows) return std::unexpected(std::move(rows.error()));
  if (auto bound = rows->bind_all(project_id); !bound) return std::unexpected(std::move(bound.error()));
  return collect_rows(*rows, [](const Statement& row) -> StorageResult<GitFolder> {
    auto path = row.text(0);
    auto repository = row.optional_text(1);
    if (!path || !repository) return std::unexpected(std::move(!path ? path.error() : repository.error()));
    return GitFolder{std::move(*path), std::move(*repository)};
  });
}

// Made unique here: a UNION sorted them into a temporary index, which with a
// thousand workspaces cost more than reading them.
StorageResult<std::vector<std::string>> folders_with_projects(Connection& connection) {
  auto folders = texts_of(connection,
                          "SELECT path FROM workspaces UNION ALL SELECT repository_path FROM workspaces WHERE "
                          "repository_path IS NOT NULL UNION ALL SELECT path FROM projects UNION ALL SELECT "
                          "repository_path FROM projects");
  if (!folders) return folders;
  std::ranges::sort(*folders);
  folders->erase(std::ranges::unique(*folders).begin(), folders->end());
  return folders;
}

StorageResult<std::int64_t> hide(Connection& connection, std::string_view id) {
  return connection.execute("UPDATE workspaces SET is_visible = 0 WHERE id = ?", id);
}

StorageResult<std::int64_t> hide_visible(Connection& connection, std::string_view id) {
  return connection.execute("UPDATE workspaces SET is_visible = 0 WHERE id = ? AND is_visible = 1", id);
}

StorageResult<std::int64_t> rename_visible(Connection& connection, std::string_view id, std::string_view name) {
  return connection.execute("UPDATE workspaces SET name = ? WHERE id = ? AND is_visible = 1", name, id);
}

StorageResult<std::int64_t> mark_visible_opened(Connection& connection, std::string_view id, std::string_view now) {
  return connection.execute("UPDATE workspaces SET last_opened_at = ? WHERE id = ? AND is_visible = 1", now, id);
}

}  // namespace brindlemoor::storage::workspace_store
