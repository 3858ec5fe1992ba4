#pragma once
// Opening and saving files of a thread's own worktree in the editor, with the
// workspace file rules confined to that worktree. The cause of a failure is
// not passed on: every one is THREAD_FILE_FAILED.

#include <expected>
#include <string_view>

#include "core/application_state.hpp"
#include "files/workspace/workspace_paths.hpp"
#include "files/workspace/workspace_reading.hpp"
#include "ipc/command_error.hpp"
#include "threads/store/request_records.hpp"

namespace brindlemoor::threads {

// The thread's worktree, canonical and held open. Whatever the thread's
// status, archived included, its files stay reachable while the folder
// exists; a blank stored path is INVALID_STATE.
std::expected<files::WorkspaceRoot, ipc::CommandError> resolve_thread_file_path(const core::ApplicationState& state,
                                                                               std::string_view thread_id);

std::expected<files::FileContentResponse, ipc::CommandError> read_workspace_thread_file(
    const core::ApplicationState& state, const WorkspaceThreadFileRequest& request);

// Saves an existing file only while its modification time is still the one
// the editor was given.
std::expected<files::FileContentResponse, ipc::CommandError> write_workspace_thread_file(
    const core::ApplicationState& state, const WriteWorkspaceThreadFileRequest& request);

}  // namespace brindlemoor::threads
