#pragma once
// One folder level of what an agent run or a team run produced, for the
// front end to browse: the root comes from the stored run, the requested
// path is confined to it by the desktop path rules, and the entries come
// sorted, folders first. Nothing is written.

#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "core/application_state.hpp"
#include "files/desktop/desktop_file_errors.hpp"
#include "files/workspace/workspace_reading.hpp"
#include "runs/store/run_requests.hpp"

namespace brindlemoor::runs {

using RunDirectoryEntries = std::expected<std::vector<files::WorkspaceDirectoryEntry>, files::DesktopFileError>;

// More entries than this in one folder are refused rather than listed.
inline constexpr std::size_t max_run_directory_entries = 10'000;

// Folders before files; within each, names after full Unicode lower-casing,
// byte by byte, and equal ones by their own bytes.
bool compare_run_directory_entries(const files::WorkspaceDirectoryEntry& first,
                                   const files::WorkspaceDirectoryEntry& second);

// The folder `request` names below `root`. Kind and link flag are the
// entry's own: a link to a folder is a "file" that is a link.
RunDirectoryEntries list_run_directory(std::string_view root, const AgentRunDirectoryRequest& request);

// Below the worktree of an agent run that was not cleaned up.
RunDirectoryEntries list_agent_run_directory(const core::ApplicationState& state,
                                             const AgentRunDirectoryRequest& request);

// Below the integration worktree of a team run awaiting review or ready to apply.
RunDirectoryEntries list_team_run_directory(const core::ApplicationState& state,
                                            const AgentRunDirectoryRequest& request);

}  // namespace brindlemoor::runs
