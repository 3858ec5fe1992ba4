#pragma once

#include <string_view>

namespace brindlemoor::support {

// Whether the text holds a control character: C0 and DEL as one byte, C1
// (U+0080 to U+009F) as the two-byte sequences C2 80 to C2 9F.
bool has_control_character(std::string_view text);

}  // namespace brindlemoor::support
