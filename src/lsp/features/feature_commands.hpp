#pragma once
// The seven feature starts and the collection or cancellation of their results.

#include "ipc/command_table.hpp"

namespace brindlemoor::lsp {

void register_feature_commands(ipc::CommandTable& table);

}  // namespace brindlemoor::lsp
