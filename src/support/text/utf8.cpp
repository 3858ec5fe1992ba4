#include "support/text/utf8.hpp"

#include "support/text/byte_blocks.hpp"

#include <unicode/uchar.h>

namespace brindlemoor::support {
namespace {

// One decoding step: either a well-formed character, or the maximal subpart
// of an ill-formed sequence (at least one byte).
struct Unit {
  char32_t scalar;
  std::size_t length;
  bool valid;
};

unsigned char byte_at(std::string_view text, std::size_t index) { return static_cast<unsigned char>(text[index]); }

// Follows the well-formed byte sequence table of the Unicode standard: the
// second byte's range depends on the lead byte, which is what excludes
// overlongs, surrogates and values above U+10FFFF.
Unit decode_at(std::string_view text, std::size_t index) {
  const unsigned char lead = byte_at(text, index);
  if (lead < 0x80) {
    return {lead, 1, true};
  }
  std::size_t trailing = 0;
  char32_t scalar = 0;
  unsigned char low = 0x80;
  unsigned char high = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    trailing = 1;
    scalar = lead & 0x1FU;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    trailing = 2;
    scalar = lead & 0x0FU;
    if (lead == 0xE0) {
      low = 0xA0;
    } else if (lead == 0xED) {
      high = 0x9F;
    }
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    trailing = 3;
    scalar = lead & 0x07U;
    if (lead == 0xF0) {
      low = 0x90;
    } else if (lead == 0xF4) {
      high = 0x8F;
    }
  } else {
    return {0, 1, false};
  }
  std::size_t length = 1;
  for (std::size_t i = 0; i < trailing; ++i) {
    if (index + length >= text.size()) {
      return {0, length, false};
    }
    const unsigned char next = byte_at(text, index + length);
    if (next < low || next > high) {
      return {0, length, false};
    }
    scalar = (scalar << 6U) | (next & 0x3FU);
    ++length;
    low = 0x80;
    high = 0xBF;
  }
  return {scalar, length, true};
}

// Start of the unit holding the last byte. Any byte that is not a
// continuation byte always begins a unit, and a unit spans at most four
// bytes, so a short backwards scan is enough; a stray continuation byte is a
// unit of its own.
std::size_t last_unit_start(std::string_view text) {
  const std::size_t last = text.size() - 1;
  for (std::size_t back = 0; back < 4 && back <= last; ++back) {
    const std::size_t pos = last - back;
    if (!is_continuation_byte(text[pos])) {
      return pos + decode_at(text, pos).length > last ? pos : last;
    }
  }
  return last;
}

}  // namespace

bool is_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

bool is_alphabetic(char32_t c) { return u_isUAlphabetic(static_cast<UChar32>(c)) != 0; }

std::u32string decode_utf8(std::string_view text) {
  static constexpr char32_t replacement_char = 0xFFFD;
  std::u32string chars;
  for (std::size_t index = 0; index < text.size();) {
    const Unit unit = decode_at(text, index);
    chars.push_back(unit.valid ? unit.scalar : replacement_char);
    index += unit.length;
  }
  return chars;
}

std::string encode_utf8(std::u32string_view text) {
  std::string bytes;
  const auto put = [&](char32_t value) { bytes.push_back(static_cast<char>(value)); };
  for (const char32_t c : text) {
    if (c < 0x80) {
      put(c);
    } else if (c < 0x800) {
      put(0xC0U | (c >> 6U));
      put(0x80U | (c & 0x3FU));
    } else if (c < 0x10000) {
      put(0xE0U | (c >> 12U));
      put(0x80U | ((c >> 6U) & 0x3FU));
      put(0x80U | (c & 0x3FU));
    } else {
      put(0xF0U | (c >> 18U));
      put(0x80U | ((c >> 12U) & 0x3FU));
      put(0x80U | ((c >> 6U) & 0x3FU));
      put(0x80U | (c & 0x3FU));
    }
  }
  return bytes;
}

std::string join_words(std::string_view text) {
  const std::string decoded = decode_lossy(text);
  std::string joined;
  for (const std::string_view word : split_white_space(decoded)) {
    if (!joined.empty()) joined.push_back(' ');
    joined.append(word);
  }
  return joined;
}

Utf8Check check_utf8(std::string_view bytes) {
  std::size_t index = 0;
  while (index < bytes.size()) {
    // Runs of ASCII, the usual output, a block at a time.
    index = skip_ascii(bytes, index);
    if (index == bytes.size()) break;
    const Unit unit = decode_at(bytes, index);
    if (!unit.valid) {
      // A lead byte whose sequence was well-formed up to the end of the input.
      const unsigned char lead = byte_at(bytes, index);
      const bool cut_by_end = lead >= 0xC2 && lead <= 0xF4 && index + unit.length == bytes.size();
      if (cut_by_end) return {index, std::nullopt, false};
      return {index, unit.length, false};
    }
    index += unit.length;
  }
  return {bytes.size(), std::nullopt, true};
}

std::string_view trim_white_space(std::string_view text) {
  while (!text.empty()) {
    const Unit unit = decode_at(text, 0);
    if (!unit.valid || !is_white_space(unit.scalar)) {
      break;
    }
    text.remove_prefix(unit.length);
  }
  while (!text.empty()) {
    const std::size_t start = last_unit_start(text);
    const Unit unit = decode_at(text, start);
    if (!unit.valid || start + unit.length != text.size() || !is_white_space(unit.scalar)) {
      break;
    }
    text.remove_suffix(unit.length);
  }
  return text;
}

bool has_white_space_or_control(std::string_view text) {
  for (std::size_t index = 0; index < text.size();) {
    const Unit unit = decode_at(text, index);
    if (unit.valid &&
        (is_white_space(unit.scalar) || unit.scalar <= 0x1F || (unit.scalar >= 0x7F && unit.scalar <= 0x9F))) {
      return true;
    }
    index += unit.length;
  }
  return false;
}

std::vector<std::string_view> split_white_space(std::string_view text) {
  std::vector<std::string_view> words;
  std::size_t word_start = std::string_view::npos;
  for (std::size_t index = 0; index < text.size();) {
    const Unit unit = decode_at(text, index);
    const bool space = unit.valid && is_white_space(unit.scalar);
    if (space && word_start != std::string_view::npos) {
      words.push_back(text.substr(word_start, index - word_start));
      word_start = std::string_view::npos;
    } else if (!space && word_start == std::string_view::npos) {
      word_start = index;
    }
    index += unit.length;
  }
  if (word_start != std::string_view::npos) words.push_back(text.substr(word_start));
  return words;
}

bool contains_white_space(std::string_view text) {
  for (std::size_t i = 0; i < text.size();) {
    const Unit unit = decode_at(text, i);
    if (unit.valid && is_white_space(unit.scalar)) return true;
    i += unit.length;
  }
  return false;
}

std::size_t count_chars(std::string_view text) {
  std::size_t count = 0;
  for (std::size_t i = 0; i < text.size(); ++count) {
    i += byte_at(text, i) < 0x80 ? 1 : decode_at(text, i).length;
  }
  return count;
}

std::size_t white_space_length_at(std::string_view text, std::size_t index) {
  if (index >= text.size()) return 0;
  const Unit unit = decode_at(text, index);
  return unit.valid && is_white_space(unit.scalar) ? unit.length : 0;
}

std::string_view cut_at_char_count(std::string_view text, std::size_t max_chars) {
  std::size_t end = 0;
  for (std::size_t count = 0; end < text.size() && count < max_chars; ++count) {
    end += byte_at(text, end) < 0x80 ? 1 : decode_at(text, end).length;
  }
  return text.substr(0, end);
}

std::string_view cut_to_last_bytes(std::string_view text, std::size_t max_bytes) {
  if (text.size() <= max_bytes) return text;
  std::size_t start = text.size() - max_bytes;
  // A character has at most three continuation bytes; more are ill-formed
  // bytes of their own, each a character that may start the tail.
  for (int step = 0; step < 3 && start < text.size() && is_continuation_byte(text[start]); ++step) ++start;
  return text.substr(start);
}

std::string_view cut_at_byte_limit(std::string_view text, std::size_t max_bytes) {
  if (text.size() <= max_bytes) {
    return text;
  }
  if (max_bytes == 0) {
    return {};
  }
  const std::string_view kept = text.substr(0, max_bytes);
  const std::size_t start = last_unit_start(kept);
  // The unit must be measured in the full text: it may run past the limit.
  if (start + decode_at(text, start).length > max_bytes) {
    return text.substr(0, start);
  }
  return kept;
}

std::size_t skip_ascii(std::string_view text, std::size_t index) {
  while (index + byte_block_size <= text.size()) {
    const std::size_t lane = first_set_lane(load_block(text.data() + index) >= block_of(0x80));
    if (lane < byte_block_size) return index + lane;
    index += byte_block_size;
  }
  while (index < text.size() && byte_at(text, index) < 0x80) ++index;
  return index;
}

std::size_t char_length_at(std::string_view text, std::size_t index) { return decode_at(text, index).length; }

std::size_t decoded_char_length_at(std::string_view text, std::size_t index) {
  const Unit unit = decode_at(text, index);
  return unit.valid ? unit.length : 0;
}

bool is_valid_utf8(std::string_view bytes) {
  for (std::size_t i = 0; i < bytes.size();) {
    i = skip_ascii(bytes, i);
    if (i == bytes.size()) break;
    const Unit unit = decode_at(bytes, i);
    if (!unit.valid) {
      return false;
    }
    i += unit.length;
  }
  return true;
}

std::string decode_lossy(std::string_view bytes) {
  if (is_valid_utf8(bytes)) {
    return std::string(bytes);
  }
  static constexpr std::string_view replacement = "\xEF\xBF\xBD";
  std::string out;
  out.reserve(bytes.size() + bytes.size() / 2);
  for (std::size_t i = 0; i < bytes.size();) {
    const Unit unit = decode_at(bytes, i);
    if (unit.valid) {
      out.append(bytes.substr(i, unit.length));
    } else {
      out.append(replacement);
    }
    i += unit.length;
  }
  return out;
}

std::string escape_ill_formed_utf8(std::string_view bytes) {
  if (is_valid_utf8(bytes)) return std::string(bytes);
  static constexpr std::string_view hex = "0123456789abcdef";
  std::string out;
  for (std::size_t i = 0; i < bytes.size();) {
    const Unit unit = decode_at(bytes, i);
    if (unit.valid) {
      out.append(bytes.substr(i, unit.length));
    } else {
      for (std::size_t k = i; k < i + unit.length; ++k) {
        const unsigned char byte = byte_at(bytes, k);
        out += "\\x";
        out += hex[byte >> 4U];
        out += hex[byte & 0x0FU];
      }
    }
    i += unit.length;
  }
  return out;
}

}  // namespace brindlemoor::support
