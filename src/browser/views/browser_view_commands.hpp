#pragma once
// The front end's commands on its browser views: open, close, navigate,
// place, step through history, reload, stop, and Design Mode.

#include "ipc/command_table.hpp"

namespace brindlemoor::browser {

void register_browser_view_commands(ipc::CommandTable& table);

}  // namespace brindlemoor::browser
