#pragma once

#include "ipc/command_table.hpp"

namespace brindlemoor::runs {

// The agent catalogue and agent run commands.
void register_runs_commands(ipc::CommandTable& table);

}  // namespace brindlemoor::runs
