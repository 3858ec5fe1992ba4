#pragma once
// Strict reading of JSON text: a depth limit, integers kept apart from
// fractions, duplicate keys refused or resolved to the last value, and
// failures that say where in the text they lie.

#include <cstddef>
#include <expected>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace brindlemoor::support {

inline constexpr std::size_t json_depth_limit = 128;

enum class DuplicateKeys {
  keep_last,  // as a parsed arguments object: a key written twice keeps its last value
  refuse,     // as a record read from text: "duplicate field `<key>`"
};

struct TextPosition {
  std::size_t line = 1;
  std::size_t column = 0;
};

struct JsonTextError {
  std::string reason;  // without the position
  TextPosition position;

  // "<reason> at line <l> column <c>"
  std::string text() const;
};

// Where a member of the top-level object lies, so that a fault found in it
// after parsing can still be reported at its place in the text.
struct MemberPlace {
  TextPosition key_end;
  TextPosition value_end;
};

// A key written twice in one object of the text.
struct RepeatedKey {
  std::string key;
  // The member of the top-level object in which it lies (the key itself when
  // it is a member of the top-level object); empty when the top-level value
  // is not an object.
  std::string member;

  // "duplicate field `<key>`", the reader's refusal of it.
  std::string reason() const;
};

// "invalid args `<key>` for command `<command>`: <reason>", how a command
// refuses arguments it cannot take.
std::string invalid_args_text(std::string_view key, std::string_view command, std::string_view reason);

struct JsonDocument {
  nlohmann::json value;
  std::map<std::string, MemberPlace, std::less<>> members;
  TextPosition end;  // just after the top-level value
  // The first key written twice that was resolved to its last value.
  std::optional<RepeatedKey> repeated_key;
};

// Exactly one JSON value, surrounded by nothing but spaces, tabs, carriage
// returns and line feeds.
std::expected<JsonDocument, JsonTextError> parse_json_document(std::string_view text, DuplicateKeys duplicates);

// The value alone, read as parse_json_document reads it with
// DuplicateKeys::keep_last, refusing the same texts; none when it refuses.
// Where no failure is reported and no member place is asked for, this
// spares the places and positions the document keeps.
std::optional<nlohmann::json> parse_json_value(std::string_view text);

// The text as a JSON string, or null without one.
template <class Json = nlohmann::json>
Json text_or_null(const std::optional<std::string>& text) {
  return text ? Json(*text) : Json(nullptr);
}

// The line and column (1-based line, column counted in bytes, 0 before the
// first byte of a line) after the first `offset` bytes of `text`.
TextPosition position_at(std::string_view text, std::size_t offset);

}  // namespace brindlemoor::support
