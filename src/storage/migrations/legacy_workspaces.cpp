#include "storage/migrations/legacy_workspaces.hpp"

#include "storage/migrations/migrations.hpp"

#include "support/random/uuid.hpp"

#include <array>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace brindlemoor::storage {
namespace {

// Identifier, path, name, repository path, branch, last opened.
using LegacyWorkspace = std::array<std::string, 6>;

StorageResult<std::vector<LegacyWorkspace>> read_legacy_workspaces(Connection& connection) {
  auto rows = connection.prepare(
      "SELECT id, path, name, COALESCE(repository_path, path), branch, last_opened_at FROM workspaces "
      "WHERE project_id IS NULL");
  if (!rows) return std::unexpected(rows.error());
  std::vector<LegacyWorkspace> workspaces;
  while (true) {
    auto more = rows->step();
    if (!more) return std::unexpected(more.error());
    if (!*more) break;
    LegacyWorkspace workspace;
    for (std::size_t column = 0; column < workspace.size(); ++column) {
      auto value = rows->text(static_cast<int>(column));
      if (!value) return std::unexpected(value.error());
      workspace[column] = std::move(*value);
    }
    workspaces.push_back(std::move(workspace));
  }
  return workspaces;
}

StorageResult<std::optional<std::string>> project_id_for_path(Connection& connection, const std::string& path) {
  auto row = connection.prepare("SELECT id FROM projects WHERE path = ?");
  if (!row) return std::unexpected(row.error());
  if (auto bound = row->bind_all(path); !bound) return std::unexpected(bound.error());
  auto found = row->step();
  if (!found) return std::unexpected(found.error());
  if (!*found) return std::optional<std::string>();
  auto id = row->text(0);
  if (!id) return std::unexpected(id.error());
  return std::optional<std::string>(std::move(*id));
}

StorageResult<void> import_one(Connection& connection, const LegacyWorkspace& workspace) {
  const auto& [id, path, name, repository_path, branch, last_opened_at] = workspace;
  auto existing = project_id_for_path(connection, path);
  if (!existing) return std::unexpected(existing.error());
  const std::string project_id = *existing ? **existing : support::new_uuid_text();

  auto inserted = connection.execute(
      "INSERT OR IGNORE INTO projects (id, path, name, repository_path, default_branch, created_at) "
      "VALUES (?, ?, ?, ?, ?, ?)",
      project_id, path, "Imported " + name, repository_path, branch, last_opened_at);
  if (!inserted) return std::unexpected(inserted.error());
  auto linked =
      connection.execute("UPDATE workspaces SET project_id = ? WHERE id = ? AND project_id IS NULL", project_id, id);
  if (!linked) return std::unexpected(linked.error());
  return {};
}

}  // namespace

StorageResult<bool> needs_project_migration(Connection& connection) {
  {
    auto table = connection.prepare("SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = 'workspaces'");
    if (!table) return std::unexpected(table.error());
    auto found = table->step();
    if (!found) return std::unexpected(found.error());
    if (!*found) return false;
  }
  auto linked = has_column(connection, "workspaces", "project_id");
  if (!linked) return std::unexpected(linked.error());
  if (*linked) return false;
  auto rows = connection.prepare("SELECT EXISTS(SELECT 1 FROM workspaces LIMIT 1)");
  if (!rows) return std::unexpected(rows.error());
  auto stepped = rows->step();
  if (!stepped) return std::unexpected(stepped.error());
  auto exists = rows->int64(0);
  if (!exists) return std::unexpected(exists.error());
  return *exists != 0;
}

StorageResult<void> import_legacy_workspaces(Connection& connection) {
  auto workspaces = read_legacy_workspaces(connection);
  if (!workspaces) return std::unexpected(workspaces.error());
  for (const auto& workspace : *workspaces) {
    if (auto imported = import_one(connection, workspace); !imported) return imported;
  }
  return {};
}

}  // namespace brindlemoor::storage
