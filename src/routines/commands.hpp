#pragma once

#include "ipc/command_table.hpp"

namespace brindlemoor::routines {

// Binds the routine commands. Like every capability command they answer the
// capability snapshot, or one plain sentence for the user.
void register_routine_commands(ipc::CommandTable& table);

}  // namespace brindlemoor::routines
