#pragma once
// The desktop snapshot as an answer's JSON text, and as a JSON value for the
// callers that amend or take it apart before they answer.

#include <expected>
#include <string>

#include <nlohmann/json.hpp>

#include "workspaces/snapshot/desktop_snapshot.hpp"

namespace brindlemoor::workspaces {

// Compact text, the seventeen parts in their fixed order and every typed
// record in its declared key order (tags first); absent optional values are
// null. The snapshot is taken over and released.
std::string encode_desktop_snapshot(DesktopSnapshot snapshot);

// The same parts and values as an object whose keys, at every level, are
// sorted; replacing a part later is an insert under its key.
nlohmann::json serialize_state_snapshot(const DesktopSnapshot& snapshot);

// The snapshot of the workspace opened last, built afresh, as that value;
// for callers that read parts of it rather than answer with it. The
// snapshot's own failures, or INTERNAL when it does not become JSON.
std::expected<nlohmann::json, ipc::CommandError> load_desktop_state_snapshot_json(const core::ApplicationState& state);

}  // namespace brindlemoor::workspaces
