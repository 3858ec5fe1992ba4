#pragma once
// Images cross the browser paths as base64 text, and each path checks it
// strictly before using it.

#include <optional>
#include <string>
#include <string_view>

namespace brindlemoor::browser {

// The bytes of standard base64 (the RFC 4648 alphabet) with canonical
// padding: whole quads, "=" only at the end and at most two of them, and no
// bits set past the last byte. Anything else, the empty text included,
// gives nothing.
std::optional<std::string> decode_standard_base64(std::string_view text);

}  // namespace brindlemoor::browser
