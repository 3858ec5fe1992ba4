#pragma once
// The plain-text picture of a terminal for a phone: a terminal screen (a
// copy of the one the terminal keeps, which its prompts are read on)
// rendered as a terminal window would show it. Colours and other attributes
// are dropped.

#include "terminals/output/terminal_screen.hpp"

#include <cstddef>
#include <string>
#include <string_view>

namespace brindlemoor::companion_services {

inline constexpr std::size_t terminal_scrollback_lines = 320;

// The screen's scrollback and its active screen: trailing white space of
// each line and blank lines at both ends removed, a run of blank lines kept
// to two, the last 320 lines joined with "\n".
std::string render_terminal_screen(const terminals::TerminalScreen& screen);
// The same of `output` drawn on a fresh screen of `width` × `height` (both
// at least 1).
std::string render_terminal_screen(std::string_view output, std::size_t width, std::size_t height);

}  // namespace brindlemoor::companion_services
