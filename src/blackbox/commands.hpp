#pragma once
// The black box commands that read and trim the log: timeline, storage
// diagnostics and retention clean-up.

#include "ipc/command_table.hpp"

namespace brindlemoor::blackbox {

void register_blackbox_commands(ipc::CommandTable& table);

}  // namespace brindlemoor::blackbox
