#pragma once
// Restarting a workspace terminal in place: the program ends and a new one
// starts from the terminal's saved tab entry, under the same id, at the size
// the terminal had, continuing its transcript. An agent terminal that ended
// because its agent could not resume the earlier conversation is restarted
// this way by itself when its output is polled.

#include "core/application_state.hpp"
#include "ipc/command_error.hpp"
#include "terminals/sessions/terminal_registry.hpp"

#include <cstdint>
#include <expected>
#include <string>
#include <utility>

namespace brindlemoor::terminals {

// Runs within a terminal operation; the new session's snapshot.
// INVALID_TERMINAL_REQUEST for an id that is no UUID or a workspace folder
// that is gone; TERMINAL_NOT_FOUND when no session, workspace or saved tab
// entry has the id (the global and preview terminals have none). A failure
// after the old session is gone leaves the terminal stopped.
std::expected<TerminalSnapshot, ipc::CommandError> restart_terminal(const core::ApplicationState& state,
                                                                    const std::string& terminal_id);

// (cols, rows) of the session, or TERMINAL_NOT_FOUND.
std::expected<std::pair<std::uint16_t, std::uint16_t>, ipc::CommandError> read_terminal_size(
    TerminalRegistry& registry, const std::string& terminal_id);

// One terminal operation. True when the terminal ended with a non-zero code
// after its agent reported that it could not resume, and was restarted.
// Only terminals the user typed in qualify, and those of agents that resume
// without being asked (Grok Build, Goose, Gemini CLI, Antigravity).
std::expected<bool, ipc::CommandError> restart_after_failed_resume(const core::ApplicationState& state,
                                                                   const std::string& terminal_id);

}  // namespace brindlemoor::terminals
