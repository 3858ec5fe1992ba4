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

#include "agents/detection/search_path_stamp.hpp"
#include "core/application_state.hpp"
#include "ipc/command_error.hpp"
#include "workspaces/snapshot/live_terminal_source.hpp"
#include "workspaces/snapshot/shared_json_list.hpp"

namespace brindlemoor::workspaces {

// The terminal registry's sessions and running workspace keys, from the
// state's live terminal source; a session that cannot be written is
// INTERNAL. No source: no sessions.
std::expected<LiveTerminals, ipc::CommandError> read_live_terminals(const core::ApplicationState& state);

// The agent catalogue: one entry per supported agent, in catalogue order,
// with its members in declared order. Detected again when PATH or one of its
// folders changes, or the discovery cache is emptied. `search_path` is the
// stamp of PATH taken for this snapshot. The list is shared while unchanged.
SharedJsonList serialize_snapshot_agents(const agents::SearchPathStamp& search_path);

// The built-in terminal profiles (shells and agent programs) with the
// programs found on PATH, looked up again as the catalogue is, against the
// same stamp.
SharedJsonList list_builtin_terminal_profiles(const agents::SearchPathStamp& search_path);

// Both lists looked up against a stamp taken now, so that the next snapshot
// takes them made while PATH is unchanged: a program just started does it
// while its database opens, as the first look cost a tenth of its start.
void look_along_search_path_ahead();

}  // namespace brindlemoor::workspaces
