#include "workspaces/records/project_store.hpp"

#include <fmt/format.h>

#include "storage/engine/row_loop.hpp"

namespace brindlemoor::workspaces::project_store {
namespace {

using storage::StorageResult;

// The project whose `column` holds `value`, if any.
StorageResult<std::optional<ProjectSummary>> select_project(storage::Connection& connection, const std::string& sql,
                                                            std::string_view value) {
  return storage::select_one(connection, sql, decode_project_row, value);
}

}  // namespace

StorageResult<std::optional<ProjectSummary>> find_by_id(storage::Connection& connection, std::string_view id) {
  static const std::string sql = fmt::format("SELECT {} FROM projects WHERE id = ?", project_columns);
  return select_project(connection, sql, id);
}

StorageResult<std::optional<ProjectSummary>> find_by_path(storage::Connection& connection, std::string_view path) {
  static const std::string sql = fmt::format("SELECT {} FROM projects WHERE path = ?", project_columns);
  return select_project(connection, sql, path);
}

StorageResult<std::vector<ProjectSummary>> in_creation_order(storage::Connection& connection) {
  static const std::string sql =
      fmt::format("SELECT {} FROM projects ORDER BY created_at ASC, rowid ASC", project_columns);
  auto rows = connection.prepare(sql);
  if (!rows) return std::unexpected(std::move(rows.error()));
  return storage::collect_rows(*rows, decode_project_row);
}

StorageResult<std::vector<std::string>> ids(storage::Connection& connection) {
  auto rows = connection.prepare("SELECT id FROM projects");
  if (!rows) return std::unexpected(std::move(rows.error()));
  return rows->texts();
}

StorageResult<std::int64_t> upsert(storage::Connection& connection, const ProjectSummary& project) {
  return connection.execute(
      "INSERT INTO projects (id,path,name,repository_path,default_branch,created_at,kind) VALUES (?,?,?,?,?,?,?) "
      "ON CONFLICT(path) DO UPDATE SET name=excluded.name,repository_path=excluded.repository_path,"
      "default_branch=excluded.default_branch,kind=excluded.kind",
      project.id, project.path, project.name, project.repository_path, project.default_branch, project.created_at,
      project.kind);
}

StorageResult<std::int64_t> rename(storage::Connection& connection, std::string_view id, std::string_view name) {
  return connection.execute("UPDATE projects SET name = ? WHERE id = ?", name, id);
}

StorageResult<std::int64_t> remove(storage::Connection& connection, std::string_view id) {
  return connection.execute("DELETE FROM projects WHERE id = ?", id);
}

}  // namespace brindlemoor::workspaces::project_store
