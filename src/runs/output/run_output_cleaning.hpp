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

// Escape sequences (operating system commands too) removed, invalid UTF-8
// replaced by U+FFFD, carriage returns removed.
std::string clean_run_output(std::string_view output);

}  // namespace brindlemoor::runs
