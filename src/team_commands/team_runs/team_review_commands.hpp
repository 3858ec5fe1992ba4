#pragma once

#include "ipc/command_table.hpp"

namespace brindlemoor::team_commands {

// The commands that show a team run's integrated result, decide on its
// review and carry on from a run that stopped short.
void register_team_review_commands(ipc::CommandTable& table);

}  // namespace brindlemoor::team_commands
