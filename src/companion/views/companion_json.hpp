#pragma once
// Every JSON value that leaves for a phone passes through here: texts and
// arrays are bounded, and members whose names carry paths or secrets are
// removed, so no answer grows with a run's output or leaks what a phone
// must not hold.

#include <cstddef>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace brindlemoor::companion {

inline constexpr std::size_t companion_text_char_limit = 65'536;
inline constexpr std::size_t companion_array_limit = 250;

inline constexpr std::string_view companion_invalid_json_text = "The companion request did not contain valid JSON.";

// The body as a JSON object; anything else (an empty body included) fails
// with companion_invalid_json_text.
std::expected<nlohmann::json, std::string> read_companion_json_body(std::string_view body);

// The bounded, scrubbed copy of `value`.
nlohmann::json sanitize_companion_json(const nlohmann::json& value);

// At most `count` scrubbed elements of the array; none gives the empty array.
nlohmann::json sanitize_companion_json_prefix(const std::optional<nlohmann::json>& array, std::size_t count);

// The value as JSON, or null without one.
template <class T>
nlohmann::json json_or_null(const std::optional<T>& value) {
  return value ? nlohmann::json(*value) : nlohmann::json();
}

// An absolute path (leading "/" or a drive letter's ":" second) shortened to
// its last two pieces, backslashes read as slashes; a relative text unchanged.
std::string shorten_companion_path(std::string_view text);

}  // namespace brindlemoor::companion
