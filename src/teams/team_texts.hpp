#pragma once
// The two rules for free texts of teams and their runs. Both measure the
// text with Unicode white space trimmed at both ends and never change it;
// bytes from 0x80 up are not examined.

#include <cstddef>
#include <string_view>

namespace brindlemoor::teams {

// The trimmed text has `minimum` to `maximum` bytes and holds no control
// byte (below 0x20 or 0x7f) other than tab, line feed and carriage return.
// Control bytes that trimming removes, such as a closing vertical tab, are
// not looked at.
bool is_bounded_text(std::string_view text, std::size_t minimum, std::size_t maximum);

// The same bounds, but no byte of the whole untrimmed text may be such a
// control byte: a vertical tab or form feed at either end makes it invalid.
bool validate_text_input(std::string_view text, std::size_t minimum, std::size_t maximum);

}  // namespace brindlemoor::teams
