#include "support/json_text_writer.hpp"

#include "support/byte_blocks.hpp"
#include "support/utf8.hpp"

#include <array>

namespace brindlemoor::support {

namespace {

// The lanes of the block at `at` that a JSON string cannot hold as they are.
auto needing_escape(const char* at) {
  const auto block = load_block(at);
  return (block < block_of(0x20)) | (block == block_of('"')) | (block == block_of('\\'));
}

// How a byte that a JSON string cannot hold as it is gets written; `room`
// holds the long form.
std::string_view escape_of(char c, std::array<char, 6>& room) {
  static constexpr std::string_view hex = "0123456789abcdef";
  switch (c) {
    case '"':
      return "\\\"";
    case '\\':
      return "\\\\";
    case '\b':
      return "\\b";
    case '\f':
      return "\\f";
    case '\n':
      return "\\n";
    case '\r':
      return "\\r";
    case '\t':
      return "\\t";
    default:
      break;
  }
  const auto byte = static_cast<unsigned char>(c);
  room = {'\\', 'u', '0', '0', hex[byte >> 4], hex[byte & 0x0F]};
  return {room.data(), room.size()};
}

}  // namespace

void append_json_string(std::string& out, std::string_view text) {
  if (!is_valid_utf8(text)) {
    // Ill-formed text is rare; the library's own replacement keeps the bytes identical.
    out += nlohmann::json(std::string(text)).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    return;
  }
  out.reserve(out.size() + text.size() + 2);
  out += '"';
  std::size_t plain_from = 0;
  std::array<char, 6> room{};
  const auto escape_at = [&](std::size_t at) {
    out.append(text.substr(plain_from, at - plain_from));
    out.append(escape_of(text[at], room));
    plain_from = at + 1;
  };
  std::size_t at = 0;
  for (; at + byte_block_size <= text.size(); at += byte_block_size) {
    const auto lanes = needing_escape(text.data() + at);
    if (any_lane_set(lanes)) for_each_set_lane(lanes, [&](std::size_t lane) { escape_at(at + lane); });
  }
  for (; at < text.size(); ++at) {
    const auto byte = static_cast<unsigned char>(text[at]);
    if (byte < 0x20 || byte == '"' || byte == '\\') escape_at(at);
  }
  out.append(text.substr(plain_from));
  out += '"';
}

}  // namespace brindlemoor::support
