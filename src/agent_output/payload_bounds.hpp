#pragma once
// Size bounds on what agent programs print: whole values by their compact
// JSON text, texts by bytes at a character boundary, and the item and status
// readers that the command and file-change payloads share.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include <nlohmann/json.hpp>

namespace brindlemoor::agent_output {

inline constexpr std::size_t payload_byte_limit = 131'072;

// True when the value's compact JSON text is certainly at most `limit` bytes,
// judged by a walk over the value that writes nothing (every string byte
// counted as the most it may be written as); false means it may be longer.
bool compact_json_fits(const nlohmann::json& value, std::size_t limit);

// A value whose compact JSON text is longer than 131,072 bytes becomes a JSON
// string of that text's first 131,072 bytes (a cut character becomes U+FFFD);
// any other value comes back unchanged.
nlohmann::json cap_payload_size(nlohmann::json value);

struct ClippedText {
  std::string text;
  bool clipped = false;
};

// The whole text when it fits the limit, else its longest prefix that fits
// and ends at a character boundary.
ClippedText clip_text_at_boundary(std::string_view text, std::size_t limit);

// The text clipped to the limit into `out`, and into `clipped` whether it was.
template <class Text>
void set_clipped_text(Text& out, bool& clipped, std::string_view text, std::size_t limit) {
  auto cut = clip_text_at_boundary(text, limit);
  out = std::move(cut.text);
  clipped = cut.clipped;
}

struct ClippedValue {
  nlohmann::json value;
  bool clipped = false;
};

// A command as a string, or as an array of at most 32 strings within the
// byte budget in all; none for any other value.
std::optional<ClippedValue> clip_command_value(const nlohmann::json& value, std::size_t budget);

// The value's "item" when that is an object, else the value itself when it
// is an object, else none.
const nlohmann::json* item_object(const nlohmann::json& value);

// The item's "status" when it is a token of 1 to 32 ASCII letters, digits,
// underscores and hyphens; otherwise the fallback.
std::string status_token_or_default(const nlohmann::json* item, std::string_view fallback);

}  // namespace brindlemoor::agent_output
