#include "support/json_text_writer.hpp"

#include "support/byte_blocks.hpp"
#include "support/utf8.hpp"

#include <cassert>
#include <cstdint>
#include <cstring>
#include <optional>

namespace brindlemoor::support {

namespace {

// The bytes a JSON string cannot hold as they are: controls, quote, backslash.
template <class Block>
auto needing_escape(const Block& block) {
  return (block < block_of(0x20)) | (block == block_of('"')) | (block == block_of('\\'));
}

// Those of them written in two bytes; the other controls take six ("\u001b").
template <class Block>
auto short_escapes(const Block& block) {
  return (block == block_of('"')) | (block == block_of('\\')) | (block == block_of('\b')) | (block == block_of('\f')) |
         (block == block_of('\n')) | (block == block_of('\r')) | (block == block_of('\t'));
}

template <class Lanes>
std::size_t set_lane_count(const Lanes& lanes) {
  // A set lane is 0xFF: its low bits, summed into the top byte of each half.
  constexpr std::uint64_t low_bits = 0x0101010101010101;
  std::uint64_t halves[2];
  std::memcpy(halves, &lanes, sizeof(halves));
  return static_cast<std::size_t>((((halves[0] & low_bits) + (halves[1] & low_bits)) * low_bits) >> 56);
}

// What the escape of one byte adds to the text: nothing for a byte written as it is.
std::size_t escape_growth_of(unsigned char byte) {
  switch (byte) {
    case '"':
    case '\\':
    case '\b':
    case '\f':
    case '\n':
    case '\r':
    case '\t':
      return 1;
    default:
      return byte < 0x20 ? 5 : 0;
  }
}

// How many bytes the escapes add to the text; none when it is not
// well-formed UTF-8, which the caller hands to the library instead.
std::optional<std::size_t> escape_growth(std::string_view text) {
  std::size_t growth = 0;
  // Characters of several bytes are checked whole; their later bytes are passed over.
  std::size_t checked_to = 0;
  const auto check_char_at = [&](std::size_t at) {
    if (at < checked_to) return true;
    const std::size_t length = valid_char_length_at(text, at);
    checked_to = at + length;
    return length != 0;
  };
  std::size_t at = 0;
  for (; at + byte_block_size <= text.size(); at += byte_block_size) {
    const auto block = load_block(text.data() + at);
    if (const auto escaped = needing_escape(block); any_lane_set(escaped)) {
      const std::size_t short_ones = set_lane_count(short_escapes(block));
      growth += short_ones + (set_lane_count(escaped) - short_ones) * 5;
    }
    bool valid = true;
    if (const auto wide = block >= block_of(0x80); any_lane_set(wide)) {
      for_each_set_lane(wide, [&](std::size_t lane) { valid = valid && check_char_at(at + lane); });
    }
    if (!valid) return std::nullopt;
  }
  for (; at < text.size(); ++at) {
    const auto byte = static_cast<unsigned char>(text[at]);
    if (byte >= 0x80 && !check_char_at(at)) return std::nullopt;
    growth += escape_growth_of(byte);
  }
  return growth;
}

// Writes the escape of a byte a JSON string cannot hold as it is; the end of what was written.
char* write_escape(char* to, char c) {
  static constexpr std::string_view hex = "0123456789abcdef";
  *to++ = '\\';
  switch (c) {
    case '"':
    case '\\':
      *to++ = c;
      return to;
    case '\b':
      *to++ = 'b';
      return to;
    case '\f':
      *to++ = 'f';
      return to;
    case '\n':
      *to++ = 'n';
      return to;
    case '\r':
      *to++ = 'r';
      return to;
    case '\t':
      *to++ = 't';
      return to;
    default:
      break;
  }
  const auto byte = static_cast<unsigned char>(c);
  *to++ = 'u';
  *to++ = '0';
  *to++ = '0';
  *to++ = hex[byte >> 4];
  *to++ = hex[byte & 0x0F];
  return to;
}

}  // namespace

void append_json_string(std::string& out, std::string_view text) {
  const auto growth = escape_growth(text);
  if (!growth) {
    // Ill-formed text is rare; the library's own replacement keeps the bytes identical.
    out += nlohmann::json(std::string(text)).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    return;
  }
  // The exact size is known, so the text is written in place: no growth and
  // no length kept up to date per escape.
  const std::size_t before = out.size();
  const std::size_t size = before + text.size() + *growth + 2;
  // The library may hand over more room than asked for (its capacity): only `size` is written.
  out.resize_and_overwrite(size, [&](char* buffer, std::size_t) {
    char* to = buffer + before;
    *to++ = '"';
    const char* from = text.data();
    const char* const end = from + text.size();
    // Each block is stored whole and, where it holds an escape, the text
    // goes on from the byte after it: terminal output holds one every few
    // dozen bytes, each then costing a store rather than a copy of its own.
    // The store stays inside the answer, since the sixteen bytes it covers
    // are written there as at least as many.
    while (static_cast<std::size_t>(end - from) >= byte_block_size) {
      const auto block = load_block(from);
      std::memcpy(to, &block, byte_block_size);
      const std::size_t lane = first_set_lane(needing_escape(block));
      if (lane == byte_block_size) {
        from += byte_block_size;
        to += byte_block_size;
        continue;
      }
      to = write_escape(to + lane, from[lane]);
      from += lane + 1;
    }
    for (; from < end; ++from) {
      const auto byte = static_cast<unsigned char>(*from);
      if (byte < 0x20 || byte == '"' || byte == '\\') {
        to = write_escape(to, *from);
      } else {
        *to++ = *from;
      }
    }
    assert(to == buffer + size - 1);
    *to = '"';
    return size;
  });
}

}  // namespace brindlemoor::support
