#pragma once
// The preview commands of the front end. Each fails with its bare text as a
// JSON string; none holds the preview registry's lock while a page is waited on.

#include "ipc/command_table.hpp"

namespace brindlemoor::browser {

void register_preview_commands(ipc::CommandTable& table);

}  // namespace brindlemoor::browser
