#pragma once
// A workspace as the front end sees and edits it: its folder, its Git facts,
// its tabs and how its panes show them.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "support/json/json_reader.hpp"
#include "support/json/json_text_writer.hpp"
#include "workspaces/records/pane_layout.hpp"
#include "workspaces/records/workspace_tabs.hpp"

namespace brindlemoor::workspaces {

// Members in declared order, which is also the key order of both JSON forms
// and the order of the array form.
struct WorkspaceSummary {
  std::string active_tab_id;
  std::string branch;
  std::int64_t dirty_files = 0;
  std::string head_commit;
  std::string id;
  bool is_git_repository = false;
  std::string name;
  std::optional<WorkspacePaneLayout> pane_layout;
  std::string path;
  std::optional<std::string> project_id;
  std::optional<std::string> repository_path;
  std::vector<WorkspaceTab> tabs;

  bool operator==(const WorkspaceSummary&) const = default;
};
const RecordReader<WorkspaceSummary>& record_reader(Tag<WorkspaceSummary>);

// Undeclared keys are passed over; the array form must hold all twelve values.
std::expected<WorkspaceSummary, std::string> decode_workspace_summary(const nlohmann::json& value);

// `paneLayout` and `projectId` are left out when none, `repositoryPath` is
// null when none. In a nlohmann::ordered_json (the text of an answer) each tab,
// reference and pane node lists its tag first; in a nlohmann::json (stored
// columns, amended answers) every object lists its keys sorted.
template <class Json>
Json write_workspace_summary(const WorkspaceSummary& summary);

// The sorted form.
nlohmann::json serialize_workspace_summary(const WorkspaceSummary& summary);

// The ordered form's text, written straight into an answer.
void write_workspace_summary_text(support::JsonTextWriter& out, const WorkspaceSummary& summary);

}  // namespace brindlemoor::workspaces
