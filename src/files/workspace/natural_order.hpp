#pragma once
// The order in which listings and search results show names: runs of digits
// compare by value, ASCII letters without regard to case.

#include <compare>
#include <string_view>

namespace brindlemoor::files {

// Names are UTF-8; characters other than ASCII compare by code point.
// Names equal but for ASCII case compare equal, so stable sorts keep them in
// the order they were met.
std::strong_ordering compare_names_naturally(std::string_view a, std::string_view b);

}  // namespace brindlemoor::files
