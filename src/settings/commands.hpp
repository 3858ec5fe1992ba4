#pragma once

#include "ipc/command_table.hpp"

namespace brindlemoor::settings {

// Binds the settings update.
void register_settings_commands(ipc::CommandTable& table);

}  // namespace brindlemoor::settings
