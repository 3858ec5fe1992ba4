#pragma once

#include "ipc/command_table.hpp"

namespace brindlemoor::agent_commands {

// The agent catalogue, diagnosis, model list and account sign-in commands.
void register_agent_commands(ipc::CommandTable& table);

}  // namespace brindlemoor::agent_commands
