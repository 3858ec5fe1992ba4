#pragma once

#include "ipc/command_table.hpp"

namespace brindlemoor::files {

// Reading, inspecting, listing and saving workspace files; editor drafts.
void register_files_commands(ipc::CommandTable& table);

}  // namespace brindlemoor::files
