#include "terminals/output/unicode_text.hpp"

#include "support/text/utf8.hpp"

#include <unicode/uchar.h>

namespace brindlemoor::terminals {
namespace {

constexpr char32_t replacement_char = 0xFFFD;

// The length of the sequence at `index` and whether it is one well-formed
// character; `incomplete` when the input ends inside a sequence that was
// well-formed so far.
struct Sequence {
  std::size_t length;
  bool valid;
  bool incomplete;
};

Sequence sequence_at(std::string_view text, std::size_t index) {
  const auto byte = [&](std::size_t at) { return static_cast<unsigned char>(text[at]); };
  const unsigned char lead = byte(index);
  if (lead < 0x80) return {1, true, false};
  std::size_t trailing = 0;
  unsigned char low = 0x80;
  unsigned char high = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    trailing = 1;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    trailing = 2;
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    trailing = 3;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    return {1, false, false};
  }
  std::size_t length = 1;
  for (std::size_t i = 0; i < trailing; ++i) {
    if (index + length >= text.size()) return {length, false, true};
    const unsigned char next = byte(index + length);
    if (next < low || next > high) return {length, false, false};
    ++length;
    low = 0x80;
    high = 0xBF;
  }
  return {length, true, false};
}

}  // namespace

std::u32string decode_utf8(std::string_view text) {
  std::u32string chars;
  std::size_t index = 0;
  while (index < text.size()) {
    const Sequence sequence = sequence_at(text, index);
    if (!sequence.valid) {
      chars.push_back(replacement_char);
    } else {
      const auto lead = static_cast<unsigned char>(text[index]);
      static constexpr unsigned char lead_masks[] = {0x7F, 0x1F, 0x0F, 0x07};
      char32_t c = lead & lead_masks[sequence.length - 1];
      for (std::size_t i = 1; i < sequence.length; ++i) {
        c = (c << 6U) | (static_cast<unsigned char>(text[index + i]) & 0x3FU);
      }
      chars.push_back(c);
    }
    index += sequence.length;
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

bool is_white_space(char32_t c) { return u_isUWhiteSpace(static_cast<UChar32>(c)) != 0; }

bool is_alphabetic(char32_t c) { return u_isUAlphabetic(static_cast<UChar32>(c)) != 0; }

std::string join_words(std::string_view text) {
  std::u32string joined;
  bool pending_blank = false;
  for (const char32_t c : decode_utf8(text)) {
    if (is_white_space(c)) {
      pending_blank = !joined.empty();
      continue;
    }
    if (pending_blank) joined.push_back(U' ');
    pending_blank = false;
    joined.push_back(c);
  }
  return encode_utf8(joined);
}

std::size_t next_char_length(std::string_view text, std::size_t index) {
  return index < text.size() ? sequence_at(text, index).length : 0;
}

std::size_t char_boundary_at_or_after(std::string_view text, std::size_t index) {
  while (index < text.size() && support::is_continuation_byte(text[index])) ++index;
  return index < text.size() ? index : text.size();
}

std::string_view tail_on_char_boundary(std::string_view text, std::size_t max_bytes) {
  const std::size_t start = text.size() > max_bytes ? text.size() - max_bytes : 0;
  return text.substr(char_boundary_at_or_after(text, start));
}

Utf8Check check_utf8(std::string_view bytes) {
  std::size_t index = 0;
  while (index < bytes.size()) {
    // Runs of ASCII, the usual output, a block at a time.
    index = support::skip_ascii(bytes, index);
    if (index == bytes.size()) break;
    const Sequence sequence = sequence_at(bytes, index);
    if (!sequence.valid) {
      if (sequence.incomplete) return {index, std::nullopt, false};
      return {index, sequence.length, false};
    }
    index += sequence.length;
  }
  return {bytes.size(), std::nullopt, true};
}

}  // namespace brindlemoor::terminals
