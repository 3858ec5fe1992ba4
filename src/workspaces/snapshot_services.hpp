#pragma once
// What the desktop snapshot asks of services that live outside the database:
// the terminal registry and the agent catalogue. Each function here is where
// its service answers; a service that is not there gives what the snapshot
// shows when there is nothing.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/application_state.hpp"
#include "ipc/command_error.hpp"
#include "workspaces/live_terminal_source.hpp"

namespace brindlemoor::workspaces {

// The terminal registry's sessions and running workspace keys, from the
// state's live terminal source; a session that cannot be written is
// INTERNAL. No source: no sessions.
std::expected<LiveTerminals, ipc::CommandError> read_live_terminals(const app::ApplicationState& state);

// One object per agent program found on the machine, in catalogue order.
// No detection yet: none found.
std::vector<nlohmann::json> serialize_snapshot_agents();

// The built-in terminal profiles (shells and agent programs). No catalogue yet: none.
std::vector<nlohmann::json> list_builtin_terminal_profiles();

}  // namespace brindlemoor::workspaces
