#pragma once
// Tests of the texts that desktop shell requests carry. Lengths are bytes of
// UTF-8; a control character is one of U+0000 to U+001F and U+007F to U+009F.

#include <cstddef>
#include <string_view>

namespace brindlemoor::app {

// Whether `text` holds a control character other than those in `allowed`
// (which may only name characters below U+0080).
bool has_control_character(std::string_view text, std::string_view allowed = {});

// 1 to `max_bytes` bytes without a control character.
bool is_bounded_plain_text(std::string_view text, std::size_t max_bytes);

}  // namespace brindlemoor::app
