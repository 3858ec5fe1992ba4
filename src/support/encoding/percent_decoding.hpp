#pragma once

#include <string>
#include <string_view>

namespace brindlemoor::support {

// 0 to 15 for a hexadecimal digit of either case, -1 for any other character.
int hex_digit_value(char c);

// "%" and two hexadecimal digits become that byte; a "%" not followed by two
// hexadecimal digits stays as it is.
std::string percent_decode(std::string_view text);

}  // namespace brindlemoor::support
