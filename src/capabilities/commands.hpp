#pragma once

#include "ipc/command_table.hpp"

namespace brindlemoor::capabilities {

// Binds the capability commands. Their failures are one plain sentence for
// the user, not a coded error.
void register_capabilities_commands(ipc::CommandTable& table);

}  // namespace brindlemoor::capabilities
