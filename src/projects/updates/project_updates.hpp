#pragma once
// Renaming and removing a project. Removal deletes the project's row and
// hides its visible workspaces (never deleting them), after their terminals
// have been stopped; their indexes, watchers, searches and language servers
// go with them.

#include <expected>

#include "core/application_state.hpp"
#include "ipc/command_error.hpp"
#include "projects/request_records.hpp"
#include "workspaces/snapshot/desktop_snapshot.hpp"

namespace brindlemoor::projects {

// The name is trimmed and must hold 1 to 80 bytes (INVALID_ARGUMENT).
std::expected<workspaces::DesktopSnapshot, ipc::CommandError> rename_project(const core::ApplicationState& state,
                                                                             const RenameProjectRequest& request);

// One terminal operation from the stop of the terminals until the answer is
// built, so that no activation or terminal start interleaves. Terminals
// stopped before a later failure stay stopped.
std::expected<workspaces::DesktopSnapshot, ipc::CommandError> remove_project(const core::ApplicationState& state,
                                                                             const ProjectIdRequest& request);

}  // namespace brindlemoor::projects
