#pragma once

#include "ipc/command_table.hpp"

namespace brindlemoor::workspaces {

// Binds the project and workspace commands.
void register_workspaces_commands(ipc::CommandTable& table);

}  // namespace brindlemoor::workspaces
