#pragma once
// The questions that wait for the user, as they stand on a terminal's screen:
// the prompts any program may ask (trust, confirm, approve, yes or no) and
// the agent kind's own question phrases.

#include "terminals/output/terminal_screen.hpp"

#include <span>
#include <string_view>

namespace brindlemoor::terminals {

// The prompts any program may ask, in lower case; from the fifth on they
// also ask about an update (waiting_prompts().subspan(4)).
std::span<const std::string_view> waiting_prompts();

// One of the prompts, or one of the agent kind's own questions, stands on
// the screen with a character of it drawn since the last submitted input. A
// terminal of no agent kind (a shell's) is read for every kind's questions.
bool question_stands(const ScreenText& screen, std::string_view kind);

}  // namespace brindlemoor::terminals
