#pragma once
// The repository index commands: start, poll, invalidate, stop and query.
// Every failure is a plain text.

#include "ipc/command_table.hpp"

namespace brindlemoor::repo_index {

void register_repository_index_commands(ipc::CommandTable& table);

}  // namespace brindlemoor::repo_index
