#pragma once
// Adding a workspace to a project, in a folder named after it directly
// inside the project folder: a Git worktree on a branch of its own, or a
// plain shared folder. A hidden workspace of the same project at that folder
// is reopened instead, once the folder is found to be what it was.

#include <expected>

#include "core/application_state.hpp"
#include "ipc/command_error.hpp"
#include "projects/request_records.hpp"
#include "workspaces/snapshot/desktop_snapshot.hpp"

namespace brindlemoor::projects {

// The refreshed snapshot showing the workspace. The row is written last; a
// later failure takes back the folder, branch and worktree this call made.
std::expected<workspaces::DesktopSnapshot, ipc::CommandError> create_project_workspace(
    const core::ApplicationState& state, const CreateProjectWorkspaceRequest& request);

}  // namespace brindlemoor::projects
