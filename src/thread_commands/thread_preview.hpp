#pragma once
// Trying out a thread's changes before they are applied: a shell in the
// thread's worktree under the thread's preview key, the line that would
// start its development server, or the address of a static page the browser
// broker serves under the thread's preview session. Archiving the thread
// ends both.

#include <expected>
#include <string>
#include <string_view>

#include "browser/broker/broker.hpp"
#include "core/application_state.hpp"
#include "ipc/command_error.hpp"
#include "thread_commands/request_records.hpp"

namespace brindlemoor::thread_commands {

inline constexpr std::string_view thread_preview_terminal_name = "Thread preview terminal";

// The preview's JSON answer, for a thread in any status whose worktree path
// is more than white space (INVALID_STATE). A second start answers the
// running terminal without a command. Every failure of the terminal or the
// page's registration is THREAD_PREVIEW_FAILED; a terminal once started
// keeps running.
std::expected<std::string, ipc::CommandError> start_workspace_thread_preview(
    const core::ApplicationState& state, browser::BrowserBroker& broker,
    const StartWorkspaceThreadPreviewRequest& request);

// Ends the preview's terminals and forgets its broker session; a thread
// without a preview is no error, an unknown one NOT_FOUND.
std::expected<void, ipc::CommandError> stop_workspace_thread_preview(const core::ApplicationState& state,
                                                                     browser::BrowserBroker& broker,
                                                                     std::string_view thread_id);

}  // namespace brindlemoor::thread_commands
