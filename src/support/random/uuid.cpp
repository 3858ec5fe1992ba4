#include "support/random/uuid.hpp"

#include "support/encoding/percent_decoding.hpp"
#include "support/random/random_bytes.hpp"

#include <cstring>

namespace brindlemoor::support {
namespace {

constexpr std::string_view hex_digits = "0123456789abcdef";
constexpr std::string_view urn_prefix = "urn:uuid:";

bool is_hyphen_position(std::size_t index) { return index == 8 || index == 13 || index == 18 || index == 23; }

// Reads 32 hexadecimal digits, expecting hyphens exactly at the 8-4-4-4-12
// positions when `hyphenated` is set.
std::optional<Uuid> parse_digits(std::string_view text, bool hyphenated) {
  Uuid id;
  std::size_t digit = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (hyphenated && is_hyphen_position(i)) {
      if (text[i] != '-') {
        return std::nullopt;
      }
      continue;
    }
    const int value = hex_digit_value(text[i]);
    if (value < 0) {
      return std::nullopt;
    }
    auto& byte = id.bytes[digit / 2];
    byte = static_cast<std::uint8_t>(digit % 2 == 0 ? value << 4 : byte | value);
    ++digit;
  }
  return id;
}

}  // namespace

Uuid new_uuid_v4() {
  Uuid id;
  const std::string drawn = random_bytes(id.bytes.size());
  std::memcpy(id.bytes.data(), drawn.data(), id.bytes.size());
  id.bytes[6] = static_cast<std::uint8_t>((id.bytes[6] & 0x0FU) | 0x40U);
  id.bytes[8] = static_cast<std::uint8_t>((id.bytes[8] & 0x3FU) | 0x80U);
  return id;
}

std::string to_string(const Uuid& id) {
  std::string out;
  out.reserve(36);
  for (std::size_t i = 0; i < id.bytes.size(); ++i) {
    if (i == 4 || i == 6 || i == 8 || i == 10) {
      out.push_back('-');
    }
    out.push_back(hex_digits[id.bytes[i] >> 4U]);
    out.push_back(hex_digits[id.bytes[i] & 0x0FU]);
  }
  return out;
}

std::string new_uuid_text() { return to_string(new_uuid_v4()); }

std::optional<Uuid> parse_uuid(std::string_view text) {
  switch (text.size()) {
    case 32:
      return parse_digits(text, false);
    case 36:
      return parse_digits(text, true);
    case 38:
      if (text.front() != '{' || text.back() != '}') {
        return std::nullopt;
      }
      return parse_digits(text.substr(1, 36), true);
    case 45:
      if (!text.starts_with(urn_prefix)) {
        return std::nullopt;
      }
      return parse_digits(text.substr(urn_prefix.size()), true);
    default:
      return std::nullopt;
  }
}

bool is_uuid_v4(std::string_view text) {
  const auto id = parse_uuid(text);
  return id && id->version() == 4 && id->has_rfc4122_variant();
}

}  // namespace brindlemoor::support
