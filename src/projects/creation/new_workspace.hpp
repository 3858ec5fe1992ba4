#pragma once
// What every newly created or reopened workspace shares: one terminal tab
// named "Terminals" in a grid, shown in a single pane, and its row written
// and read back before the answer is built.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/application_state.hpp"
#include "ipc/command_error.hpp"
#include "workspaces/records/terminal_profiles.hpp"
#include "workspaces/records/workspace_lookups.hpp"
#include "workspaces/records/workspace_summary.hpp"

namespace brindlemoor::projects {

// The placement, Git facts and terminals of a new workspace; the tab and
// pane are added by new_workspace_summary.
struct NewWorkspace {
  std::filesystem::path folder;  // canonical
  std::string name;              // trimmed
  std::string branch;
  std::string head_commit;
  std::int64_t dirty_files = 0;
  bool is_git_repository = false;
  std::optional<std::string> repository_path;
  std::optional<std::string> project_id;
  std::vector<workspaces::TerminalProfile> terminals;
};

// Id from the canonical folder, path as display text, and a fresh tab and
// pane (the tab's id made first) whose active terminal is the first one.
workspaces::WorkspaceSummary new_workspace_summary(NewWorkspace values);

// The visible row of a folder's stored path text once written, whatever its
// id (workspaces::load_visible_workspace by the id found there).
std::expected<workspaces::WorkspaceRecord, ipc::CommandError> read_back_visible_workspace_at(
    storage::DatabaseHandle& handle, std::string_view path);

// Starts the workspace's saved terminals when asked to; whether they start
// does not change the creation's answer.
void start_workspace_if_requested(bool start, const core::ApplicationState& state, std::string_view workspace_id);

}  // namespace brindlemoor::projects
