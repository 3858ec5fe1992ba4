#pragma once
// The notice Codex shows when a newer version of it is out, read off the
// terminal's screen as the user sees it, whatever colours and cursor moves
// drew it.

#include "terminals/output/terminal_screen.hpp"

namespace brindlemoor::terminals {

// The screen tells of a new version of Codex, asks whether to update, or
// says an update is available together with the command that makes it.
bool shows_codex_update_notice(const ScreenText& screen);

}  // namespace brindlemoor::terminals
