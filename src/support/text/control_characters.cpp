#include "support/text/control_characters.hpp"

#include <cstddef>

namespace brindlemoor::support {

bool has_control_character(std::string_view text) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto byte = static_cast<unsigned char>(text[i]);
    if (byte < 0x20 || byte == 0x7f) return true;
    if (byte == 0xc2 && i + 1 < text.size()) {
      const auto next = static_cast<unsigned char>(text[i + 1]);
      if (next >= 0x80 && next <= 0x9f) return true;
    }
  }
  return false;
}

bool is_control_character(std::string_view character) {
  if (character.empty()) return false;
  const auto lead = static_cast<unsigned char>(character[0]);
  if (character.size() == 1) return lead < 0x20 || lead == 0x7f;
  return character.size() == 2 && lead == 0xc2 && static_cast<unsigned char>(character[1]) <= 0x9f;
}

bool is_bidi_control(std::string_view character) {
  if (character.size() != 3 || static_cast<unsigned char>(character[0]) != 0xe2) return false;
  const auto second = static_cast<unsigned char>(character[1]);
  const auto third = static_cast<unsigned char>(character[2]);
  if (second == 0x80) return third == 0x8e || third == 0x8f || (third >= 0xaa && third <= 0xae);
  return second == 0x81 && third >= 0xa6 && third <= 0xa9;
}

std::string without_bidi_controls(std::string_view text) {
  std::string kept;
  kept.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    // Every control is three bytes beginning E2; anything else is copied as it is.
    if (i + 3 <= text.size() && is_bidi_control(text.substr(i, 3))) {
      i += 3;
      continue;
    }
    kept.push_back(text[i++]);
  }
  return kept;
}

}  // namespace brindlemoor::support
