#pragma once

#include "ipc/command_table.hpp"

namespace brindlemoor::personal_agents {

// Binds the personal agents' command. Its failures are one plain sentence
// for the user, not a coded error.
void register_personal_agent_commands(ipc::CommandTable& table);

}  // namespace brindlemoor::personal_agents
