#pragma once
// UTF-8 pieces the terminal text needs beyond support/text/utf8.hpp: whole
// characters, Unicode classes, and the validity check of a stream that may
// stop in the middle of a character.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace brindlemoor::terminals {

// Each ill-formed sequence becomes U+FFFD.
std::u32string decode_utf8(std::string_view text);
std::string encode_utf8(std::u32string_view text);

bool is_white_space(char32_t c);  // the White_Space property
bool is_alphabetic(char32_t c);   // the Alphabetic property

// The words of the text (split at white space) joined by single blanks.
std::string join_words(std::string_view text);

// Bytes of the character at `index`: an ill-formed sequence counts its maximal subpart.
std::size_t next_char_length(std::string_view text, std::size_t index);

// `index` moved forward past continuation bytes (0x80..0xBF) to the next
// character start, or to the end.
std::size_t char_boundary_at_or_after(std::string_view text, std::size_t index);

// The last `max_bytes` bytes of the text at most, starting on a character.
std::string_view tail_on_char_boundary(std::string_view text, std::size_t max_bytes);

// How far bytes are valid UTF-8. `error_length` is the length of the invalid
// sequence at `valid_up_to`, or none when the bytes there are the incomplete
// start of a character cut by the end of the input.
struct Utf8Check {
  std::size_t valid_up_to = 0;
  std::optional<std::size_t> error_length;
  bool valid = true;
};
Utf8Check check_utf8(std::string_view bytes);

}  // namespace brindlemoor::terminals
