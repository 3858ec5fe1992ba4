#pragma once
// Renaming a thread and filing it in a folder of its workspace. Both work on
// every thread that is not archived, whatever its status, also while a turn
// runs; they touch neither the runtime nor the event log.

#include <expected>

#include "core/application_state.hpp"
#include "ipc/command_error.hpp"
#include "threads/store/request_records.hpp"
#include "threads/store/workspace_thread.hpp"

namespace brindlemoor::threads {

// Stores the trimmed title as the user's own. INVALID_ARGUMENT for an id
// that is no UUID, a title that is not 1 to 120 characters without control
// characters once trimmed, or no thread without `archived_at` under the id.
std::expected<WorkspaceThread, ipc::CommandError> rename_workspace_thread(
    const core::ApplicationState& state, const RenameWorkspaceThreadRequest& request);

// An absent folder takes the thread out of its folder. INVALID_ARGUMENT for
// ids that are no UUIDs, no thread without `archived_at` under the id, or a
// folder that is not one of the thread's workspace.
std::expected<WorkspaceThread, ipc::CommandError> move_workspace_thread(const core::ApplicationState& state,
                                                                        const MoveWorkspaceThreadRequest& request);

}  // namespace brindlemoor::threads
