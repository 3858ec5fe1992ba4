#pragma once
// The desktop shell's commands: the `phase_three_` family and the editor's
// desktop file commands, all of which reach the desktop facilities installed
// for the process.

#include "ipc/command_table.hpp"

namespace brindlemoor::app {

void register_desktop_shell_commands(ipc::CommandTable& table);

}  // namespace brindlemoor::app
