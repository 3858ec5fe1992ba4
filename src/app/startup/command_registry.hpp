#pragma once

#include "ipc/command_table.hpp"

namespace brindlemoor::app {

// Binds the bodies of every subsystem that has commands.
void register_all_commands(ipc::CommandTable& table);

}  // namespace brindlemoor::app
