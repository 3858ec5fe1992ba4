#include "support/json/json_text_writer.hpp"

#include "support/text/byte_blocks.hpp"
#include "support/text/utf8.hpp"

#include <array>
#include <bit>
#include <cassert>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace brindlemoor::support {

namespace {

// The bytes a JSON string cannot hold as they are: controls, quote, backslash.
template <class Block>
auto needing_escape(const Block& block) {
  return (block < block_of(0x20)) | (block == block_of('"')) | (block == block_of('\\'));
}

// The escape of each byte a JSON string cannot hold as it is, as the library
// writes it ("\n", "\u001b"), kept as a word so that it is stored at once.
struct Escape {
  std::array<char, 8> text{};
  std::size_t length = 0;
};

constexpr auto escapes = [] {
  constexpr std::string_view hex = "0123456789abcdef";
  std::array<Escape, 0x60> table{};
  for (std::size_t byte = 0; byte < 0x20; ++byte)
    table[byte] = {{'\\', 'u', '0', '0', hex[byte >> 4], hex[byte & 0x0F]}, 6};
  const auto short_escape = [&](char byte, char second) {
    table[static_cast<unsigned char>(byte)] = {{'\\', second}, 2};
  };
  short_escape('"', '"');
  short_escape('\\', '\\');
  short_escape('\b', 'b');
  short_escape('\f', 'f');
  short_escape('\n', 'n');
  short_escape('\r', 'r');
  short_escape('\t', 't');
  return table;
}();

// Writes the escape of a byte a JSON string cannot hold as it is; the end of
// what was written. Up to eight bytes are stored, whatever the escape's length.
char* write_escape(char* to, unsigned char byte) {
  const Escape& escape = escapes[byte];
  std::memcpy(to, escape.text.data(), escape.text.size());
  return to + escape.length;
}

// The most one step below writes: a block whose every byte is escaped, and
// the sixteen bytes stored whole past its end.
constexpr std::size_t widest_escape = 6;
constexpr std::size_t widest_step = byte_block_size * (widest_escape + 1);

// Writes the inside of the JSON string of `text` from `from` on at `to`,
// while the room up to `limit` can take another step; the end of what was
// written, or none at an ill-formed character. Text known to be well formed
// has its characters of several bytes copied unread.
template <bool well_formed>
char* write_escaped(std::string_view text, std::size_t& from, char* to, const char* limit) {
  const char* const data = text.data();
  while (from < text.size() && limit - to >= static_cast<std::ptrdiff_t>(widest_step)) {
    // Blocks are stored whole and cut after the plain bytes they hold:
    // terminal output holds an escape every few dozen bytes, each then
    // costing a store rather than a copy of its own. A block may be read
    // past its end, so a whole further block must follow it.
    if (text.size() - from >= 2 * byte_block_size) {
      const auto block = load_block(data + from);
      std::uint32_t escaped = lane_bits(needing_escape(block));
      const std::uint32_t wide = well_formed ? 0 : lane_bits(block >= block_of(0x80));
      std::size_t done = 0;  // the lanes written
      // The plain bytes since the last escape, stored whole, then the escape of `lane`.
      const auto escape_lane = [&](std::size_t lane) {
        const auto plain = load_block(data + from + done);
        std::memcpy(to, &plain, byte_block_size);
        to = write_escape(to + (lane - done), static_cast<unsigned char>(data[from + lane]));
        done = lane + 1;
      };
      std::size_t end = byte_block_size;
      if (wide == 0) {
        for (; escaped != 0; escaped &= escaped - 1) escape_lane(static_cast<std::size_t>(std::countr_zero(escaped)));
      } else {
        // Characters of several bytes stay among the plain bytes once they
        // are checked; one that runs past the block starts the next one.
        for (std::uint32_t special = escaped | wide; special != 0;) {
          const auto lane = static_cast<std::size_t>(std::countr_zero(special));
          if (static_cast<unsigned char>(data[from + lane]) < 0x80) {
            escape_lane(lane);
            special &= special - 1;
            continue;
          }
          const std::size_t length = valid_char_length_at(text, from + lane);
          if (length == 0) return nullptr;
          if (lane + length > byte_block_size) {
            end = lane;
            break;
          }
          special &= ~((std::uint32_t{1} << (lane + length)) - 1);
        }
      }
      const auto rest = load_block(data + from + done);
      std::memcpy(to, &rest, byte_block_size);
      to += end - done;
      from += end;
      continue;
    }
    const auto byte = static_cast<unsigned char>(data[from]);
    if (byte >= 0x80 && !well_formed) {
      const std::size_t length = valid_char_length_at(text, from);
      if (length == 0) return nullptr;
      std::memcpy(to, data + from, length);
      from += length;
      to += length;
    } else if (byte < 0x20 || byte == '"' || byte == '\\') {
      to = write_escape(to, byte);
      ++from;
    } else {
      *to++ = static_cast<char>(byte);
      ++from;
    }
  }
  return to;
}

// Appends the inside of the JSON string of `text`; false, with part of it
// written, at an ill-formed character.
template <bool known_well_formed>
bool append_escaped(std::string& out, std::string_view text) {
  // One pass: the text is checked while it is written into room for it and a
  // few escapes a line, asked for again in the rare text that needs more.
  std::size_t from = 0;
  bool well_formed = true;
  while (well_formed && from < text.size()) {
    const std::size_t written = out.size();
    const std::size_t left = text.size() - from;
    const std::size_t room = left + left / 4 + 2 * widest_step;
    out.resize_and_overwrite(written + room, [&](char* buffer, std::size_t) {
      const char* const end = write_escaped<known_well_formed>(text, from, buffer + written, buffer + written + room);
      well_formed = end != nullptr;
      return well_formed ? static_cast<std::size_t>(end - buffer) : written;
    });
  }
  return well_formed;
}

}  // namespace

void append_well_formed_json_string(std::string& out, std::string_view text) {
  assert(is_valid_utf8(text));
  out += '"';
  append_escaped<true>(out, text);
  out += '"';
}

void append_json_string(std::string& out, std::string_view text) {
  const std::size_t before = out.size();
  out += '"';
  const bool well_formed = append_escaped<false>(out, text);
  if (!well_formed) {
    // Ill-formed text is rare; the library's own replacement keeps the bytes identical.
    out.resize(before);
    out += nlohmann::json(std::string(text)).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    return;
  }
  out += '"';
}

}  // namespace brindlemoor::support
