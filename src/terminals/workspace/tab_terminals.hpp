#pragma once
// Keeping a workspace's running terminals in line with its tab layout after
// the layout was changed and stored: terminals whose entries are gone stop,
// those whose settings changed restart under the same id with their
// transcripts, and new entries start. A rename alone restarts nothing.

#include "core/application_state.hpp"
#include "ipc/command_error.hpp"
#include "terminals/sessions/terminal_session.hpp"
#include "workspaces/records/workspace_summary.hpp"

#include <expected>
#include <string_view>

namespace brindlemoor::terminals {

// One terminal operation. Nothing happens unless `running` (the workspace's
// terminals run). Stops at the first error, leaving the entries before it
// handled: INVALID_TERMINAL_REQUEST for a folder that does not resolve, and
// the errors of preparing and starting a terminal.
std::expected<void, ipc::CommandError> reconcile_workspace_tab_terminals(const core::ApplicationState& state,
                                                                         const workspaces::WorkspaceSummary& workspace,
                                                                         bool running);

// The running session still is what the entry of that tab asks for: same
// workspace, tab, kind, profile, effort, model and permission mode.
bool session_matches_entry(const TerminalSnapshot& session, std::string_view workspace_id, std::string_view tab_id,
                           const workspaces::TerminalProfile& entry);

}  // namespace brindlemoor::terminals
