#include "workspaces/records/project_summary.hpp"

#include <nlohmann/json.hpp>

#include "workspaces/records/project_store.hpp"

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

StorageResult<std::optional<ProjectSummary>> load_project_record(storage::DatabaseHandle& handle, std::string_view id) {
  auto db = storage::lock_database(handle);
  if (!db) return std::unexpected(std::move(db.error()));
  return project_store::find_by_id(db->connection(), id);
}

StorageResult<std::optional<ProjectSummary>> find_project_by_path(storage::DatabaseHandle& handle,
                                                                  std::string_view path) {
  auto db = storage::lock_database(handle);
  if (!db) return std::unexpected(std::move(db.error()));
  return project_store::find_by_path(db->connection(), path);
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
