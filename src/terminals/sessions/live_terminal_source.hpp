#pragma once
// The terminal registry as the desktop snapshot reads it.

#include "terminals/sessions/terminal_registry.hpp"
#include "workspaces/snapshot/live_terminal_source.hpp"

#include <memory>

namespace brindlemoor::terminals {

// Reads `registry` afresh on every call: its sessions as the desktop
// snapshot lists them and the keys of the workspaces with live terminals.
std::shared_ptr<const workspaces::LiveTerminalSource> make_live_terminal_source(
    std::shared_ptr<TerminalRegistry> registry);

}  // namespace brindlemoor::terminals
