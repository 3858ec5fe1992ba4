#pragma once
// The command-line text with which a Windows program is started, built from
// an argument vector so that the C runtime splits it back into the same
// vector. Linux hands the vector to exec as it is; what every platform shares
// is the refusal of an argument that holds NUL, which no start can carry.

#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace brindlemoor::platform {

// Appends one argument. A non-empty argument without blank, tab, line feed,
// vertical tab or double quote goes in as it stands; any other is wrapped in
// double quotes, with the backslashes before a quote or before the closing
// quote doubled and each inner quote escaped.
void append_quoted_argument(std::string& command_line, std::string_view argument);

// A text as diagnostics show it: in double quotes, with quotes, backslashes
// and control characters escaped.
std::string escaped_rendering(std::string_view text);

// "invalid encoding for command line argument " and the escaped rendering of
// the first argument that holds NUL; none when no argument does.
std::optional<std::string> refuse_nul_argument(std::span<const std::string> arguments);

// The program quoted, then each argument after one blank; or the refusal above.
std::expected<std::string, std::string> build_windows_command_line(std::string_view program,
                                                                   std::span<const std::string> arguments);

}  // namespace brindlemoor::platform
