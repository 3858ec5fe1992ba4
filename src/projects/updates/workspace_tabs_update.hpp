#pragma once
// Replacing a workspace's tabs and pane layout with the front end's new
// arrangement: checked as a whole, stored, and followed by the workspace's
// running terminals.

#include <expected>

#include "core/application_state.hpp"
#include "ipc/command_error.hpp"
#include "projects/request_records.hpp"
#include "terminals/workspace/workspace_terminal_state.hpp"

namespace brindlemoor::projects {

// INVALID_ARGUMENT "The desktop request is invalid." before anything is read
// when a limit is broken. A request without a pane layout keeps the stored
// one. When the running terminals cannot follow, the previous arrangement is
// stored and followed again, and the terminals' error is answered. Terminals
// the user renamed are renamed at once and keep that name.
std::expected<terminals::WorkspaceTerminalState, ipc::CommandError> update_workspace_tabs(
    const core::ApplicationState& state, const UpdateWorkspaceTabsRequest& request);

}  // namespace brindlemoor::projects
