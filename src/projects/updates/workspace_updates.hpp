#pragma once
// Renaming, removing and activating a workspace. A removed workspace keeps
// its row, hidden; every command that needs a workspace treats it as gone.

#include <expected>

#include "core/application_state.hpp"
#include "ipc/command_error.hpp"
#include "ipc/request_records.hpp"
#include "projects/request_records.hpp"
#include "workspaces/snapshot/desktop_snapshot.hpp"

namespace brindlemoor::projects {

// The name is trimmed and must hold 1 to 80 bytes (INVALID_ARGUMENT), judged
// before the id. Answers the snapshot showing that workspace.
std::expected<workspaces::DesktopSnapshot, ipc::CommandError> rename_workspace(const core::ApplicationState& state,
                                                                               const RenameWorkspaceRequest& request);

// Hides the workspace and drops its saved transcripts in one transaction,
// then lets go of its index, watchers, searches and language servers; its
// terminals keep running. A workspace already hidden is WORKSPACE_NOT_FOUND.
std::expected<workspaces::DesktopSnapshot, ipc::CommandError> remove_workspace(const core::ApplicationState& state,
                                                                               const ipc::WorkspaceIdRequest& request);

// Stamps the workspace as opened now and, unless the preferences keep
// inactive workspaces running, stops the terminals of every other workspace.
// One terminal operation throughout, so that activations and terminal
// starts and stops never interleave. Starts nothing.
std::expected<workspaces::DesktopSnapshot, ipc::CommandError> activate_workspace(
    const core::ApplicationState& state, const ipc::WorkspaceIdRequest& request);

}  // namespace brindlemoor::projects
