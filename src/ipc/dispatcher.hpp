#pragma once

#include "ipc/command_table.hpp"
#include "ipc/invocation.hpp"

namespace brindlemoor::ipc {

// Called on the window thread for every invocation. True when the name is
// bound: the invocation then belongs to its command, which answers it. False
// otherwise: the invocation is released unanswered and the caller answers
// "Command <command> not found". A bound command whose arguments' text wrote
// a key twice is answered here with its argument error and never runs.
bool dispatch_command(const CommandTable& table, Invocation&& invocation);

}  // namespace brindlemoor::ipc
