#pragma once
// The command layer's own two commands: the renderer probe and the front
// end's resolution of a main-window close.

#include "ipc/command_table.hpp"

#include <string_view>

namespace brindlemoor::app {

// What the front end's bundle sends as its renderer, and the shell's name.
inline constexpr std::string_view renderer_identifier = "desktop-ui-phase-1";
inline constexpr std::string_view runtime_name = "shell";

void register_shell_commands(ipc::CommandTable& table);

}  // namespace brindlemoor::app
