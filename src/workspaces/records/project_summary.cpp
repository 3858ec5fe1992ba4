#include "workspaces/records/project_summary.hpp"

#include <fmt/format.h>

#include <nlohmann/json.hpp>

namespace brindlemoor::workspaces {

using storage::StorageResult;

StorageResult<ProjectSummary> decode_project_row(const storage::Statement& row) {
  ProjectSummary project;
  std::string* const columns[] = {
      &project.id,         &project.path, &project.name, &project.repository_path, &project.default_branch,
      &project.created_at, &project.kind};
  for (int i = 0; i < 7; ++i) {
    auto text = row.text(i);
    if (!text) return std::unexpected(std::move(text.error()));
    *columns[i] = std::move(*text);
  }
  return project;
}

namespace {

// The project whose `column` holds `value`, if any.
StorageResult<std::optional<ProjectSummary>> select_project(storage::DatabaseHandle& handle, std::string_view column,
                                                            std::string_view value) {
  auto db = storage::lock_database(handle);
  if (!db) return std::unexpected(std::move(db.error()));
  auto row = db->connection().prepare(fmt::format("SELECT {} FROM projects WHERE {} = ?", project_columns, column));
  if (!row) return std::unexpected(std::move(row.error()));
  if (auto bound = row->bind_all(value); !bound) return std::unexpected(std::move(bound.error()));
  auto more = row->step();
  if (!more) return std::unexpected(std::move(more.error()));
  if (!*more) return std::nullopt;
  auto project = decode_project_row(*row);
  if (!project) return std::unexpected(std::move(project.error()));
  return std::move(*project);
}

}  // namespace

StorageResult<std::optional<ProjectSummary>> load_project_record(storage::DatabaseHandle& handle, std::string_view id) {
  return select_project(handle, "id", id);
}

StorageResult<std::optional<ProjectSummary>> find_project_by_path(storage::DatabaseHandle& handle,
                                                                  std::string_view path) {
  return select_project(handle, "path", path);
}

const support::RecordReader<ProjectSummary>& record_reader(support::Tag<ProjectSummary>) {
  using R = ProjectSummary;
  using support::field;
  static const support::RecordReader<R> reader(
      "ProjectSummary", support::UnknownKeys::ignore,
      {field("kind", &R::kind), field("createdAt", &R::created_at), field("defaultBranch", &R::default_branch),
       field("id", &R::id), field("name", &R::name), field("path", &R::path),
       field("repositoryPath", &R::repository_path)});
  return reader;
}

template <class Json>
Json write_project_summary(const ProjectSummary& project) {
  return support::write_record<Json>(project);
}

template nlohmann::json write_project_summary<nlohmann::json>(const ProjectSummary&);
template nlohmann::ordered_json write_project_summary<nlohmann::ordered_json>(const ProjectSummary&);

}  // namespace brindlemoor::workspaces
