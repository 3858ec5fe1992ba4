#pragma once

#include "ipc/command_table.hpp"

namespace brindlemoor::projects {

// Binds the commands that create, rename, remove, activate and order projects
// and workspaces, and the one that replaces a workspace's tabs.
void register_projects_commands(ipc::CommandTable& table);

}  // namespace brindlemoor::projects
