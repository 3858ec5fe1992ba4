#pragma once
// The usage, provider check and resource commands.

#include "ipc/command_table.hpp"

namespace brindlemoor::account {

void register_account_commands(ipc::CommandTable& table);

}  // namespace brindlemoor::account
