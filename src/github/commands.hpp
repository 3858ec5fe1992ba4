#pragma once

#include "ipc/command_table.hpp"

namespace brindlemoor::github {

// Binds the GitHub status, sign-in, repository, pull-request and Projects
// commands.
void register_github_commands(ipc::CommandTable& table);

}  // namespace brindlemoor::github
