#pragma once

#include "ipc/command_table.hpp"

namespace brindlemoor::kilnmark {

// A run's project checks, their repair, and the run review that judges
// whether the checks still hold for the worktree.
void register_kilnmark_commands(ipc::CommandTable& table);

}  // namespace brindlemoor::kilnmark
