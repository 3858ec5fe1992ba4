#pragma once
// Tasks with their runs, output, events and verifications as the desktop
// snapshot answers them.

#include "runs/run_records.hpp"

namespace brindlemoor::workspaces {

// Declared key order in a nlohmann::ordered_json, sorted in a nlohmann::json;
// optional values are null, state values their stored words.
template <class Json>
Json write_agent_task(const runs::AgentTask& task);

}  // namespace brindlemoor::workspaces
