#pragma once
// The voice request command and the dictation window's command.

#include "ipc/command_table.hpp"

namespace brindlemoor::voice {

void register_voice_commands(ipc::CommandTable& table);

}  // namespace brindlemoor::voice
