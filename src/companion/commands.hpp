#pragma once

#include "ipc/command_table.hpp"

namespace brindlemoor::companion {

// Binds the four companion commands: begin pairing, status, stop and revoke.
void register_companion_commands(ipc::CommandTable& table);

}  // namespace brindlemoor::companion
