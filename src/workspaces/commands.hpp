#pragma once

#include <expected>

#include "ipc/command_binder.hpp"
#include "ipc/command_error.hpp"
#include "ipc/command_table.hpp"
#include "workspaces/snapshot/desktop_snapshot.hpp"

namespace brindlemoor::workspaces {

// The answer of a command that replies with the desktop snapshot: its text, or
// the command's failure.
ipc::CommandOutcome answer_snapshot(std::expected<DesktopSnapshot, ipc::CommandError> snapshot);

// Binds the project and workspace commands.
void register_workspaces_commands(ipc::CommandTable& table);

}  // namespace brindlemoor::workspaces
