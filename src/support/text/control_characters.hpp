#pragma once

#include <string>
#include <string_view>

namespace brindlemoor::support {

// Whether the text holds a control character: C0 and DEL as one byte, C1
// (U+0080 to U+009F) as the two-byte sequences C2 80 to C2 9F.
bool has_control_character(std::string_view text);

// Whether one UTF-8 character (as support::char_length_at measures it) is a
// control character: C0 or DEL as one byte, C1 as C2 80 to C2 9F.
bool is_control_character(std::string_view character);

// Whether one UTF-8 character is a bidirectional control: the marks U+200E
// and U+200F, the embeddings and overrides U+202A to U+202E and the isolates
// U+2066 to U+2069. A name a peer chose that holds one can show the user text
// in another order than it is stored in.
bool is_bidi_control(std::string_view character);

// The text without its bidirectional controls.
std::string without_bidi_controls(std::string_view text);

}  // namespace brindlemoor::support
