#pragma once

#include "ipc/command_table.hpp"

namespace brindlemoor::threads {

// Binds listing threads, reading a thread's page of events and the three
// folder commands.
void register_threads_commands(ipc::CommandTable& table);

}  // namespace brindlemoor::threads
