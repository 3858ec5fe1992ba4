#pragma once
// The small JSON and text operations every provider normaliser uses. None of
// them fails: a value of the wrong shape gives none, an empty text or a
// wrapped value.

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "support/text/ascii_text.hpp"

namespace brindlemoor::agent_output {

// Texts a normaliser copies into an event are clipped to this many bytes.
inline constexpr std::size_t clipped_text_byte_limit = 131'072;

// The first of the keys, in order, whose value is a JSON string (an empty one
// included); none when the value is not an object or no key holds a string.
std::optional<std::string> json_first_string_field(const nlohmann::json& value,
                                                   std::initializer_list<std::string_view> keys);

// The first of the keys that the object has decides: its value when that is a
// JSON string, else none, even when a later key holds a string.
std::optional<std::string> json_first_present_string(const nlohmann::json& value,
                                                     std::initializer_list<std::string_view> keys);

// The member's value when the value is an object that has the key, else null.
const nlohmann::json* json_member(const nlohmann::json& value, std::string_view key);

// A copy of that member, or null.
nlohmann::json json_member_or_null(const nlohmann::json& value, std::string_view key);

// That member when it is a JSON string.
std::optional<std::string_view> json_string_member(const nlohmann::json& value, std::string_view key);

// Whether that member is the JSON value true.
bool json_member_is_true(const nlohmann::json& value, std::string_view key);

// An object unchanged; any other value as {"value": value}.
nlohmann::json json_value_as_object(nlohmann::json value);

nlohmann::json single_entry_object(std::string_view key, nlohmann::json value);

// The readable text of a tool result or an error given as JSON: a string is
// itself; an array joins its elements' texts, empty ones left out, with line
// feeds; an object gives the text of its first member present among "error",
// "message", "response", "result", "text", "content" and "output" (present
// decides, even when empty); anything else gives "".
std::string collect_value_text(const nlohmann::json& value);

// Copies of the text without any of the four characters, or with either of
// the two replaced by `replacement` (empty or one ASCII character). Only
// ASCII characters are ever matched, so multi-byte characters pass untouched.
std::string remove_chars(std::string_view text, char a, char b, char c, char d);
std::string replace_chars(std::string_view text, char a, char b, std::string_view replacement);

// A JSON integer that fits a signed 64-bit value; none for a fraction, a
// larger integer or any other value.
std::optional<std::int64_t> json_value_as_integer(const nlohmann::json& value);

// Whether the text equals any of the names.
template <class... Names>
bool is_one_of(std::string_view text, Names... names) {
  return ((text == names) || ...);
}

// Provider words are folded by ASCII rules alone.
using support::ascii_lower;

// Lines of a text, CR LF counted as one line end and trailing line ends
// ignored; an absent or empty text has none.
std::uint64_t count_text_lines(std::optional<std::string_view> text);

// ASCII letters lower-cased and hyphens turned into underscores.
std::string normalize_activity_word(std::string_view text);

// At most 131,072 bytes, never ending inside a character.
std::string clip_event_text(std::string_view text);

// Whether a parsed record reports a provider error: by its type ("type", else
// "event") and its "is_error", "provider_error" and "error" members.
bool detect_provider_error(const nlohmann::json& record);

}  // namespace brindlemoor::agent_output
