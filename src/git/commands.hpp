#pragma once

#include "ipc/command_table.hpp"

namespace brindlemoor::git {

// Binds the Git panel's commands: status, file diff, initialise, stage,
// unstage, commit, pull and push; and the checkpoint commands.
void register_git_commands(ipc::CommandTable& table);

}  // namespace brindlemoor::git
