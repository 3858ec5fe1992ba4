#pragma once
// What a removed workspace lets go of besides its rows: its repository
// index, file watchers, searches and language servers, each of which holds a
// thread or a process and a place in a limit of the whole program. Its
// terminals are the removal's own concern.

#include <string>

#include "core/application_state.hpp"

namespace brindlemoor::projects {

// Stops and drops all of it; a service the state lacks holds nothing.
void release_workspace_work(const core::ApplicationState& state, const std::string& workspace_id);

}  // namespace brindlemoor::projects
