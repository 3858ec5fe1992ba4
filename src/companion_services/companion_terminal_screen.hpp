#pragma once
// The plain-text picture of a terminal for a phone: its retained output
// replayed on a fresh terminal screen (the one the terminals keep for their
// prompts) and rendered as a terminal window would show it. Colours and
// other attributes are dropped.

#include <cstddef>
#include <string>
#include <string_view>

namespace brindlemoor::companion_services {

inline constexpr std::size_t terminal_scrollback_lines = 320;

// The scrollback and the active screen after `output`, on a fresh screen of
// `width` × `height` (both at least 1): trailing white space of each line
// and blank lines at both ends removed, a run of blank lines kept to two,
// the last 320 lines joined with "\n".
std::string render_terminal_screen(std::string_view output, std::size_t width, std::size_t height);

}  // namespace brindlemoor::companion_services
