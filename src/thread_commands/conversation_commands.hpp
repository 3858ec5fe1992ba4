#pragma once

#include "ipc/command_table.hpp"

namespace brindlemoor::thread_commands {

// Binds sending a message, interrupting a turn, answering an approval and
// changing a thread's settings.
void register_thread_conversation_commands(ipc::CommandTable& table);

}  // namespace brindlemoor::thread_commands
