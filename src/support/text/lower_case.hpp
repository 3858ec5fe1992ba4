#pragma once
// Full Unicode lower-casing, the one rule by which searches fold case: the
// text searched and the text looked for must be folded alike, including by
// SQL functions in the database.

#include <string>
#include <string_view>

namespace brindlemoor::support {

// Full Unicode lower-casing of UTF-8 text (one character may grow or shrink
// in bytes). Ill-formed input is lower-cased as far as it is well formed.
std::string lower_case_text(std::string_view text);

// True when every byte is below 0x80, so that lower-casing goes byte by byte.
bool is_ascii_text(std::string_view text);

}  // namespace brindlemoor::support
