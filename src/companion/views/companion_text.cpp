#include "companion/views/companion_text.hpp"

#include "support/encoding/percent_decoding.hpp"
#include "support/encoding/sha256.hpp"
#include "support/text/control_characters.hpp"
#include "support/text/utf8.hpp"

#include <algorithm>

namespace brindlemoor::companion {
namespace {

bool is_control_character(std::string_view character) {
  const auto first = static_cast<unsigned char>(character[0]);
  if (character.size() == 1) return first < 0x20 || first == 0x7F;
  return character.size() == 2 && first == 0xC2 && static_cast<unsigned char>(character[1]) <= 0x9F;
}

}  // namespace

std::optional<std::string> companion_path_parameter(std::string_view path, std::string_view prefix,
                                                    std::optional<std::string_view> suffix) {
  const std::string_view tail = suffix.value_or("");
  if (path.size() < prefix.size() + tail.size() || !path.starts_with(prefix) || !path.ends_with(tail))
    return std::nullopt;
  const auto segment = path.substr(prefix.size(), path.size() - prefix.size() - tail.size());
  if (segment.empty() || segment.find('/') != std::string_view::npos) return std::nullopt;
  std::string decoded;
  decoded.reserve(segment.size());
  for (std::size_t i = 0; i < segment.size(); ++i) {
    if (segment[i] != '%') {
      decoded.push_back(segment[i]);
      continue;
    }
    if (i + 2 >= segment.size()) return std::nullopt;
    const int high = support::hex_digit_value(segment[i + 1]);
    const int low = support::hex_digit_value(segment[i + 2]);
    if (high < 0 || low < 0) return std::nullopt;
    decoded.push_back(static_cast<char>(high * 16 + low));
    i += 2;
  }
  if (!support::is_valid_utf8(decoded) || decoded.find('/') != std::string::npos) return std::nullopt;
  return decoded;
}

bool companion_secret_equals(std::string_view a, std::string_view b) {
  const auto digest_a = support::sha256(a);
  const auto digest_b = support::sha256(b);
  unsigned difference = 0;
  for (std::size_t i = 0; i < digest_a.size(); ++i) difference |= unsigned(digest_a[i] ^ digest_b[i]);
  return difference == 0 && a.size() == b.size();
}

std::string clean_device_name(std::string_view name, std::size_t max_chars) {
  std::string cleaned;
  std::size_t kept = 0;
  for (std::size_t i = 0; i < name.size() && kept < max_chars;) {
    const auto character = support::cut_at_char_count(name.substr(i), 1);
    i += character.size();
    if (is_control_character(character) || support::is_bidi_control(character)) continue;
    cleaned.append(character);
    ++kept;
  }
  return cleaned;
}

bool is_companion_safe_text(std::string_view text, std::size_t max_chars) {
  return !support::trim_white_space(text).empty() && text.find('\0') == std::string_view::npos &&
         support::count_chars(text) <= max_chars;
}

}  // namespace brindlemoor::companion
