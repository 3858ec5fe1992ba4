#pragma once
// The language-server commands of the editor: documents, sessions, feature
// requests with their results, and the servers themselves. Every failure is a
// plain text.

#include "ipc/command_table.hpp"

namespace brindlemoor::lsp {

void register_lsp_commands(ipc::CommandTable& table);

}  // namespace brindlemoor::lsp
