#pragma once

#include "ipc/command_table.hpp"

namespace brindlemoor::thread_commands {

// Binds creating, listing, reading, reviewing and applying threads, the
// thread file commands and the three folder commands.
void register_threads_commands(ipc::CommandTable& table);

}  // namespace brindlemoor::thread_commands
