#pragma once

#include "ipc/command_table.hpp"

namespace brindlemoor::comments {

// Binds listing, creating, replying to, resolving, re-anchoring and deleting
// file comment threads; each body runs on the blocking pool.
void register_comment_commands(ipc::CommandTable& table);

}  // namespace brindlemoor::comments
