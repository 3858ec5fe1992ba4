#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace brindlemoor::support {

// All helpers take UTF-8 bytes. Inputs that are not valid UTF-8 never cause
// out-of-bounds reads; each maximal subpart of an ill-formed sequence is then
// treated as one character that is not white space.

// Whether the character has the Unicode White_Space property.
bool is_white_space(char32_t c);
// Whether the character has the Unicode Alphabetic property.
bool is_alphabetic(char32_t c);

// The characters of the text, each maximal subpart of an ill-formed sequence
// as U+FFFD; and back.
std::u32string decode_utf8(std::string_view text);
std::string encode_utf8(std::u32string_view text);

// The words of the text joined by single blanks, ill-formed subparts as U+FFFD.
std::string join_words(std::string_view text);

// Removes characters with the Unicode White_Space property from both ends.
std::string_view trim_white_space(std::string_view text);

// Whether any character has the White_Space property or is a control
// character (U+0000 to U+001F, U+007F to U+009F).
bool has_white_space_or_control(std::string_view text);

// The words of the text: the runs of characters between White_Space characters.
std::vector<std::string_view> split_white_space(std::string_view text);

// Whether any character has the White_Space property.
bool contains_white_space(std::string_view text);

// Number of Unicode scalar values (an ill-formed subpart counts as one).
std::size_t count_chars(std::string_view text);

// The byte length of the character at `index` when it is white space, else 0.
std::size_t white_space_length_at(std::string_view text, std::size_t index);

// The first max_chars characters (all of a shorter text).
std::string_view cut_at_char_count(std::string_view text, std::size_t max_chars);

// Longest prefix of at most max_bytes bytes that does not split a character.
std::string_view cut_at_byte_limit(std::string_view text, std::size_t max_bytes);

// Longest suffix of at most max_bytes bytes that does not split a character.
std::string_view cut_to_last_bytes(std::string_view text, std::size_t max_bytes);

// Strict check: no overlong forms, no surrogates, nothing above U+10FFFF.
bool is_valid_utf8(std::string_view bytes);

// Whether the byte continues a character (10xxxxxx) rather than starting one.
constexpr bool is_continuation_byte(char byte) { return (static_cast<unsigned char>(byte) & 0xC0U) == 0x80U; }

// The byte length of the character at `index` (below the text's size): a
// well-formed character, else its maximal ill-formed subpart, at least 1.
std::size_t char_length_at(std::string_view text, std::size_t index);

// The length of the well-formed character at `index` (strictly, as
// is_valid_utf8 judges), or 0 when an ill-formed sequence starts there.
std::size_t decoded_char_length_at(std::string_view text, std::size_t index);

// The same, with the two- and three-byte characters of most scripts told
// apart at once, as scans of whole texts meet them at almost every step.
inline std::size_t valid_char_length_at(std::string_view text, std::size_t index) {
  const auto byte_at = [&](std::size_t at) { return static_cast<unsigned char>(text[at]); };
  const auto continues = [&](std::size_t at) { return at < text.size() && is_continuation_byte(text[at]); };
  const auto lead = byte_at(index);
  if (lead >= 0xC2 && lead <= 0xDF && continues(index + 1)) return 2;
  // E0 and ED restrict their second byte (overlong forms, surrogates).
  if (lead >= 0xE1 && lead <= 0xEF && lead != 0xED && continues(index + 1) && continues(index + 2)) return 3;
  return decoded_char_length_at(text, index);
}

// The first byte at or after `index` that is not ASCII, or the end; runs of
// ASCII, most of any text, are passed over a block at a time.
std::size_t skip_ascii(std::string_view text, std::size_t index);

// How far bytes that arrive in pieces are valid UTF-8. `error_length` is the
// length of the ill-formed sequence at `valid_up_to`, or none when the bytes
// there are the start of a character cut by the end of the input.
struct Utf8Check {
  std::size_t valid_up_to = 0;
  std::optional<std::size_t> error_length;
  bool valid = true;
};
Utf8Check check_utf8(std::string_view bytes);

// Replaces each maximal subpart of an ill-formed sequence by U+FFFD, as web
// browsers decode; valid input comes back unchanged.
std::string decode_lossy(std::string_view bytes);

// Each byte of an ill-formed sequence written as "\xNN" (lower-case hex), so
// that a name which is not UTF-8 can be shown and told apart byte for byte;
// valid input comes back unchanged.
std::string escape_ill_formed_utf8(std::string_view bytes);

}  // namespace brindlemoor::support
