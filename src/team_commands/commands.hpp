#pragma once

#include "ipc/command_table.hpp"

namespace brindlemoor::team_commands {

// The commands that create, change and remove teams, and start, review and
// apply team runs.
void register_team_commands(ipc::CommandTable& table);

}  // namespace brindlemoor::team_commands
