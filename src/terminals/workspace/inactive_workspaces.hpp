#pragma once
// The stop of the terminals of the workspaces the user is not looking at. The
// global terminal and the terminals of agent runs are never among them.

#include <optional>
#include <string_view>

#include "core/application_state.hpp"

namespace brindlemoor::terminals {

// Stops, in ascending key order, every workspace with live terminals other
// than `keep`, saving their transcripts first. Runs within a
// terminal operation (as_terminal_operation).
void stop_other_workspace_terminals(const core::ApplicationState& state, std::optional<std::string_view> keep);

}  // namespace brindlemoor::terminals
