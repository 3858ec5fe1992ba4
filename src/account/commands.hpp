#pragma once
// The product account, feedback, usage, provider check and resource commands.

#include "ipc/command_table.hpp"

namespace brindlemoor::account {

void register_account_commands(ipc::CommandTable& table);

}  // namespace brindlemoor::account
