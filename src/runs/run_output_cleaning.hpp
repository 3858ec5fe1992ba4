#pragma once
// What the run output pump makes of a terminal's output before it reads it:
// escape sequences gone, carriage returns gone, and the terminal's cursor
// position query answered.

#include <string>
#include <string_view>

namespace brindlemoor::runs {

// ESC [ 6 n, the question a program asks the terminal for its cursor, and
// the answer ESC [ 1 ; 1 R (row 1, column 1).
inline constexpr std::string_view cursor_position_request = "\x1b[6n";
inline constexpr std::string_view cursor_position_reply = "\x1b[1;1R";

// Drops control sequences (ESC [ up to a final byte 0x40 to 0x7E), operating
// system commands (ESC ] up to BEL or ESC \) and every other two-byte escape;
// a sequence cut off by the end of the text takes the rest of it along.
std::string remove_terminal_escape_sequences(std::string_view text);

// Escape sequences removed, invalid UTF-8 replaced by U+FFFD, carriage
// returns removed.
std::string clean_run_output(std::string_view output);

}  // namespace brindlemoor::runs
