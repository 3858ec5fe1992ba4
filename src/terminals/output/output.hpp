#pragma once
// A terminal's output as the screen and the followers take it: its feed, the
// control strings followed in it, the questions and the Codex update notice
// read off its screen, and the screen itself.

#include "terminals/output/codex_update_notice.hpp"
#include "terminals/output/control_strings.hpp"
#include "terminals/output/output_feed.hpp"
#include "terminals/output/prompt_questions.hpp"
#include "terminals/output/terminal_screen.hpp"
