#pragma once
// Opening a workspace on any existing folder, independent of a project: the
// folder's repository is found (or made on request, with an optional empty
// first commit in a clean folder), the workspace stored with its first
// terminal tab, and its terminals optionally started.

#include <expected>

#include "core/application_state.hpp"
#include "ipc/command_error.hpp"
#include "projects/request_records.hpp"
#include "workspaces/snapshot/desktop_snapshot.hpp"

namespace brindlemoor::projects {

// The refreshed snapshot showing the new workspace. Git work done before a
// later failure stays. The same folder always gives the same workspace: a
// second creation rewrites its row and makes it visible again.
std::expected<workspaces::DesktopSnapshot, ipc::CommandError> create_workspace(const core::ApplicationState& state,
                                                                               const CreateWorkspaceRequest& request);

}  // namespace brindlemoor::projects
