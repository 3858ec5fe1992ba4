#pragma once
// The servers themselves: which languages can be served on this machine,
// the live sessions of a workspace, and the one-click installation.

#include "ipc/command_table.hpp"

namespace brindlemoor::lsp {

void register_server_commands(ipc::CommandTable& table);

}  // namespace brindlemoor::lsp
