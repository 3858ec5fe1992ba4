#include "support/json_text_writer.hpp"

#include "support/byte_blocks.hpp"
#include "support/utf8.hpp"

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace brindlemoor::support {

namespace {

// The bytes a JSON string cannot hold as they are: controls, quote, backslash.
template <class Block>
auto needing_escape(const Block& block) {
  return (block < block_of(0x20)) | (block == block_of('"')) | (block == block_of('\\'));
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

// Where a byte of the text ends up: written as it is, escaped, or, for
// the lead byte of a character of several bytes, the whole character once
// it is checked.
class EscapingCursor {
 public:
  EscapingCursor(std::string_view text, std::size_t from) : text_(text), from_(from) {}

  std::size_t from() const { return from_; }

  // Writes the special byte at the cursor; the end of what was written, or
  // none for an ill-formed character.
  char* write_special(char* to) {
    const auto byte = static_cast<unsigned char>(text_[from_]);
    if (byte < 0x80) {
      ++from_;
      return write_escape(to, static_cast<char>(byte));
    }
    const std::size_t length = valid_char_length_at(text_, from_);
    if (length == 0) return nullptr;
    std::memcpy(to, text_.data() + from_, length);
    from_ += length;
    return to + length;
  }

  void advance(std::size_t count) { from_ += count; }

 private:
  std::string_view text_;
  std::size_t from_;
};

template <class Block>
auto special_bytes(const Block& block) {
  return needing_escape(block) | (block >= block_of(0x80));
}

// The longest a byte of text becomes ("\u001b"), and the room a piece of
// text is written into: each piece at most `piece_size` bytes of text, so
// that the room asked for stays small however large the text is.
constexpr std::size_t widest_escape = 6;
constexpr std::size_t piece_size = 16 * 1024;
// A block stored whole may reach past what it leaves written, and a
// character that starts in the piece may end after it.
constexpr std::size_t piece_slack = 2 * byte_block_size;

// Writes the escaped text from the cursor on, up to about `piece_size`
// bytes of it, at `to`; the end of what was written, or none at an
// ill-formed character.
char* write_piece(EscapingCursor& cursor, std::string_view text, char* to) {
  const std::size_t stop = std::min(text.size(), cursor.from() + piece_size);
  // Each block is stored whole and, where it holds a special byte, the text
  // goes on from the byte after it: terminal output holds one every few
  // dozen bytes, each then costing a store rather than a copy of its own.
  while (cursor.from() + byte_block_size <= stop) {
    const auto block = load_block(text.data() + cursor.from());
    std::memcpy(to, &block, byte_block_size);
    const std::size_t lane = first_set_lane(special_bytes(block));
    if (lane == byte_block_size) {
      cursor.advance(byte_block_size);
      to += byte_block_size;
      continue;
    }
    cursor.advance(lane);
    to = cursor.write_special(to + lane);
    if (to == nullptr) return nullptr;
  }
  while (cursor.from() < stop) {
    const auto byte = static_cast<unsigned char>(text[cursor.from()]);
    if (byte < 0x20 || byte == '"' || byte == '\\' || byte >= 0x80) {
      to = cursor.write_special(to);
      if (to == nullptr) return nullptr;
    } else {
      *to++ = static_cast<char>(byte);
      cursor.advance(1);
    }
  }
  return to;
}

}  // namespace

void append_json_string(std::string& out, std::string_view text) {
  // One pass: the text is checked while it is written, piece by piece, into
  // room enough for its widest escapes, which is then cut to what was written.
  const std::size_t before = out.size();
  out += '"';
  EscapingCursor cursor(text, 0);
  bool well_formed = true;
  while (well_formed && cursor.from() < text.size()) {
    const std::size_t written = out.size();
    const std::size_t piece = std::min(piece_size, text.size() - cursor.from());
    out.resize_and_overwrite(written + piece * widest_escape + piece_slack, [&](char* buffer, std::size_t) {
      char* const end = write_piece(cursor, text, buffer + written);
      well_formed = end != nullptr;
      return well_formed ? static_cast<std::size_t>(end - buffer) : written;
    });
  }
  if (!well_formed) {
    // Ill-formed text is rare; the library's own replacement keeps the bytes identical.
    out.resize(before);
    out += nlohmann::json(std::string(text)).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    return;
  }
  out += '"';
}

}  // namespace brindlemoor::support
