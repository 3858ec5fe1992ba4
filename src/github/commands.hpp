#pragma once

#include "ipc/command_table.hpp"

namespace brindlemoor::github {

// Binds the GitHub status, sign-in and repository commands.
void register_github_commands(ipc::CommandTable& table);

}  // namespace brindlemoor::github
