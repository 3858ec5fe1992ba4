#pragma once
// A project: a folder registered once, on which workspaces are made.

#include <optional>
#include <string>

#include "storage/engine/database.hpp"
#include "support/json/json_reader.hpp"

namespace brindlemoor::workspaces {

// Members in the key order of the answers.
struct ProjectSummary {
  std::string kind;  // "git" or "folder"
  std::string created_at;
  std::string default_branch;
  std::string id;
  std::string name;
  std::string path;
  std::string repository_path;

  bool operator==(const ProjectSummary&) const = default;
};
const support::RecordReader<ProjectSummary>& record_reader(support::Tag<ProjectSummary>);

// The columns every project read selects, in this order.
inline constexpr std::string_view project_columns = "id,path,name,repository_path,default_branch,created_at,kind";

// A row of `project_columns`; a NULL or a column that is not text fails.
storage::StorageResult<ProjectSummary> decode_project_row(const storage::Statement& row);

// None when no project has the id.
storage::StorageResult<std::optional<ProjectSummary>> load_project_record(storage::DatabaseHandle& handle,
                                                                          std::string_view id);

// None when no project is stored under the folder's path text.
storage::StorageResult<std::optional<ProjectSummary>> find_project_by_path(storage::DatabaseHandle& handle,
                                                                           std::string_view path);

// Seven texts; the same keys in both JSON forms, in declared order in a
// nlohmann::ordered_json.
template <class Json>
Json write_project_summary(const ProjectSummary& project);

}  // namespace brindlemoor::workspaces
