#pragma once
// The preview commands of the front end. Each fails with its bare text as a
// JSON string and holds the preview registry's lock for its whole work.

#include "ipc/command_table.hpp"

namespace brindlemoor::browser {

void register_preview_commands(ipc::CommandTable& table);

}  // namespace brindlemoor::browser
