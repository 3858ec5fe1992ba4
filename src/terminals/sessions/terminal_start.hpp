#pragma once
// Every terminal starts here: the request is checked, a terminal under the
// same id is replaced, and the new one is spawned. Workspace terminals of
// agents that choose their own conversation id (Codex, OpenCode, Kilo,
// Cline) also get a discovery that finds the conversation the agent begins
// at the first message and stores it on the terminal and in its transcript,
// for resuming it later.

#include "core/application_state.hpp"
#include "ipc/command_error.hpp"
#include "storage/engine/database.hpp"
#include "support/random/uuid.hpp"
#include "terminals/agent_sessions/session_discovery.hpp"
#include "terminals/launch/launch_request.hpp"
#include "terminals/sessions/terminal_registry.hpp"

#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <set>
#include <stop_token>
#include <string>

namespace brindlemoor::terminals {

// The new terminal's full snapshot. INVALID_TERMINAL_REQUEST when the
// request breaks a rule (nothing is stopped then); the spawn's error. With a
// clean-up folder, a Claude terminal's shutdown ownership is recorded in it.
std::expected<TerminalSnapshot, ipc::CommandError> start_terminal_session(
    const std::shared_ptr<TerminalRegistry>& registry, TerminalLaunchRequest request,
    const std::optional<std::filesystem::path>& cleanup_folder = std::nullopt);

// The run's clean-up folder for start_terminal_session; none before set-up fixed it.
std::optional<std::filesystem::path> terminal_cleanup_folder(const core::ApplicationState& state);

// Whether a start of this request looks for the conversation the agent creates.
bool wants_session_discovery(const TerminalLaunchRequest& request);

// The start of a workspace terminal: its first transcript row is stored and,
// when wanted, the discovery runs on after the answer. A Claude terminal's
// ownership is recorded in the state's clean-up folder, when it has one.
std::expected<TerminalSnapshot, ipc::CommandError> launch_terminal_with_session_discovery(
    const core::ApplicationState& state, TerminalLaunchRequest request);

}  // namespace brindlemoor::terminals
