#pragma once
// The workspace and terminal tab a thread belongs to, as thread commands
// check them; failures are already in the thread vocabulary.

#include <expected>
#include <span>
#include <string_view>

#include "core/application_state.hpp"
#include "ipc/command_error.hpp"
#include "threads/store/workspace_thread.hpp"
#include "workspaces/records/workspace_summary.hpp"

namespace brindlemoor::threads {

// 1 to 200 bytes, no slash, backslash or control character (C0, DEL, C1).
bool valid_record_id_text(std::string_view text);

// INVALID_ARGUMENT for an id that is no record id, the mapped storage error,
// NOT_FOUND for a missing or hidden workspace, STORAGE_DATA_INVALID when its
// stored tabs or layout do not decode.
std::expected<workspaces::WorkspaceSummary, ipc::CommandError> load_thread_workspace(const core::ApplicationState& state,
                                                                                     std::string_view workspace_id);

// The id must be a UUID in one of its text forms (INVALID_ARGUMENT) and name,
// byte for byte, a terminal tab of the workspace (INVALID_STATE).
std::expected<void, ipc::CommandError> check_thread_tab(std::span<const workspaces::WorkspaceTab> tabs,
                                                        std::string_view tab_id);

// The thread a request names: INVALID_ARGUMENT for an id that is no UUID in
// one of its text forms (before the database is read), the mapped storage
// error, NOT_FOUND when no thread has the id as sent.
std::expected<WorkspaceThread, ipc::CommandError> load_requested_thread(const core::ApplicationState& state,
                                                                       std::string_view thread_id);

}  // namespace brindlemoor::threads
