#pragma once
// Registering a folder as a project: a Git repository (found, or made on
// request, with an optional empty first commit), or a plain folder.

#include <expected>

#include "core/application_state.hpp"
#include "ipc/command_error.hpp"
#include "projects/request_records.hpp"
#include "workspaces/snapshot/desktop_snapshot.hpp"

namespace brindlemoor::projects {

// The refreshed snapshot listing the new project. The row is written last;
// a later failure takes back the ".git" made for the project, while Git work
// in a repository that was there before stays.
std::expected<workspaces::DesktopSnapshot, ipc::CommandError> create_project(const core::ApplicationState& state,
                                                                             const CreateProjectRequest& request);

}  // namespace brindlemoor::projects
