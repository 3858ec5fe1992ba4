#pragma once
// Base64 in the two RFC 4648 alphabets. Decoding is strict, because every
// caller checks text that came from outside before using its bytes.

#include <optional>
#include <string>
#include <string_view>

namespace brindlemoor::support {

// The bytes of standard base64 (the RFC 4648 alphabet) with canonical
// padding: whole quads, "=" only at the end and at most two of them, and no
// bits set past the last byte. Anything else, the empty text included,
// gives nothing.
std::optional<std::string> decode_standard_base64(std::string_view text);

// Standard alphabet ("+", "/"), padded with "=" to whole quads.
std::string encode_standard_base64(std::string_view bytes);

// URL alphabet ("-", "_") without trailing "=".
std::string encode_base64url_unpadded(std::string_view bytes);

}  // namespace brindlemoor::support
