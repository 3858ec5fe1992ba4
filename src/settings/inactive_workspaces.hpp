#pragma once
// The policy for workspaces the user is not looking at, as a settings update
// applies it: when they are not to keep running, their terminals are stopped.

#include "core/application_state.hpp"
#include "storage/engine/storage_error.hpp"
#include "workspaces/records/workspace_lookups.hpp"

namespace brindlemoor::settings {

// Stops every workspace's terminals except those of the one opened last
// (workspaces::last_opened_workspace_id); fails only when the visible
// workspaces cannot be listed, and then stops nothing. Runs within a
// terminal operation (terminals::as_terminal_operation).
storage::StorageResult<void> stop_inactive_workspace_terminals(const core::ApplicationState& state);

}  // namespace brindlemoor::settings
