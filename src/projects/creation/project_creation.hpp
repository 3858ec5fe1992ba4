#pragma once
// Registering a folder as a project: a Git repository (found, or made on
// request, with an optional empty first commit), or a plain folder.

#include <expected>

#include "core/application_state.hpp"
#include "ipc/command_error.hpp"
#include "projects/request_records.hpp"
#include "workspaces/snapshot/desktop_snapshot.hpp"

namespace brindlemoor::projects {

// The refreshed snapshot listing the new project. Git work done before a
// later failure stays; the row is written last.
std::expected<workspaces::DesktopSnapshot, ipc::CommandError> create_project(const core::ApplicationState& state,
                                                                             const CreateProjectRequest& request);

}  // namespace brindlemoor::projects
