#pragma once
// Small text operations of the phone routes: identifiers taken out of a
// request path, secrets compared without leaking where they differ, the
// cleaning of a phone's own name, and the check of what a phone types.

#include "support/text/ascii_text.hpp"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace brindlemoor::companion {

// Header and member names of the phone protocol compare without regard to ASCII case.
using support::equals_ascii_case_insensitive;

// The percent-decoded segment between `prefix` and `suffix` of the path.
// Nothing when the path does not fit, the segment is empty, holds "/" (raw
// or encoded), has a "%" without two hex digits, or does not decode to UTF-8.
std::optional<std::string> companion_path_parameter(std::string_view path, std::string_view prefix,
                                                    std::optional<std::string_view> suffix);

// Equal texts, decided over their whole SHA-256 digests so the time taken
// does not tell how much of a guess was right.
bool companion_secret_equals(std::string_view a, std::string_view b);

// The name without control characters (U+0000 to U+001F, U+007F to U+009F),
// cut to `max_chars` characters; dropped characters do not count.
std::string clean_device_name(std::string_view name, std::size_t max_chars);

// More than white space, no NUL, and at most `max_chars` characters.
bool is_companion_safe_text(std::string_view text, std::size_t max_chars);

}  // namespace brindlemoor::companion
