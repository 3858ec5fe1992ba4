#pragma once
// The command reference (docs/commands.md): every command of the catalogue
// with its owner, where it runs and the arguments it takes, and every record
// those arguments name, field by field, written from the catalogue and the
// request readers' own tables so that it cannot drift from what the
// dispatcher accepts.

#include <string>

namespace brindlemoor::app {

std::string command_reference();

}  // namespace brindlemoor::app
