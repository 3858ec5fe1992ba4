#pragma once
// One row of `workspaces`, as it is written and as it is read back.

#include <cstdint>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "storage/engine/database.hpp"

namespace brindlemoor::workspaces {

// The fourteen columns in table order; the two JSON columns as values.
struct WorkspaceRow {
  std::string id;
  std::string path;
  std::string name;
  std::string branch;
  std::int64_t dirty_files = 0;
  std::string head_commit;
  bool is_git_repository = false;
  std::optional<std::string> repository_path;
  std::optional<std::string> project_id;
  nlohmann::json tabs = nlohmann::json::array();  // terminal_profiles_json
  std::optional<std::string> active_tab_id;
  std::optional<nlohmann::json> pane_layout;
  bool is_visible = true;
  std::string last_opened_at;
};

// Keyed by `path`: an existing row for the folder keeps its id, takes every
// other value and becomes visible whatever `is_visible` says. A JSON column
// that cannot be written as text is DataInvalid, and nothing is written.
storage::StorageResult<void> upsert_workspace_row(storage::DatabaseHandle& handle, const WorkspaceRow& row);

}  // namespace brindlemoor::workspaces
