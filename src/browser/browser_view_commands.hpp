#pragma once
// The front end's commands that open and close its browser views.

#include "ipc/command_table.hpp"

namespace brindlemoor::browser {

void register_browser_view_commands(ipc::CommandTable& table);

}  // namespace brindlemoor::browser
