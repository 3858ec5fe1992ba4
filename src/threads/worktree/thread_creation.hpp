#pragma once
// Creating a workspace thread: the request is judged step by step, the
// thread's worktree is started from a snapshot of the workspace as it is,
// and the thread is stored idle with its explicit skills and plug-ins. No
// agent starts until the first message.

#include <expected>

#include "core/application_state.hpp"
#include "ipc/command_error.hpp"
#include "threads/store/request_records.hpp"
#include "threads/store/thread_events.hpp"

namespace brindlemoor::threads {

inline constexpr std::string_view default_thread_title = "New thread";

// The body shared by the command and the routine runner. A failure after the
// worktree exists removes it, its branch and any stored row again, so a
// reported failure leaves no thread behind.
std::expected<WorkspaceThreadPage, ipc::CommandError> create_workspace_thread(
    const core::ApplicationState& state, const CreateWorkspaceThreadRequest& request);

}  // namespace brindlemoor::threads
