#pragma once
// Every terminal starts here: the request is checked, a terminal under the
// same id is replaced, and the new one is spawned. Workspace terminals of
// agents that choose their own conversation id (Codex, OpenCode) also get a
// short discovery that finds the new conversation in the agent's store and
// stores it on the terminal and in its transcript, for resuming it later.

#include "core/application_state.hpp"
#include "ipc/command_error.hpp"
#include "storage/database.hpp"
#include "support/uuid.hpp"
#include "terminals/launch_request.hpp"
#include "terminals/terminal_registry.hpp"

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

struct SessionDiscoveryJob {
  std::string kind;
  std::string working_folder;
  std::string terminal_id;
  // The agent's sessions for the folder before the start.
  std::set<std::string> known_sessions;
  std::shared_ptr<storage::DatabaseHandle> database;
  std::shared_ptr<TerminalRegistry> registry;
  support::Uuid instance_id;
};

// Looks in the agent's store (30 passes, 50 ms apart) for a session not
// known before and stores the first one found on the terminal's same start.
// A stop ends the looking.
void run_session_discovery(const SessionDiscoveryJob& job, const std::stop_token& stop = {});

}  // namespace brindlemoor::terminals
