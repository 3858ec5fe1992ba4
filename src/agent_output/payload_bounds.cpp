#include "agent_output/payload_bounds.hpp"

#include <algorithm>
#include <bit>
#include <cstdint>

#include "support/text/byte_blocks.hpp"
#include "support/text/utf8.hpp"

namespace brindlemoor::agent_output {

using nlohmann::json;

namespace {

constexpr std::size_t command_elements_read = 32;

// The longest compact text of a number: a sign, 17 significant digits, a
// point and an exponent.
constexpr std::size_t number_text_bound = 26;
// At least the length of the text written for the string: a control byte as
// "\u00XX", a quote or backslash escaped, and any byte of a multi-byte
// character as much as a replacement character's three bytes.
std::size_t string_size_bound(std::string_view text) {
  using support::block_of;
  using support::lane_bits;
  std::size_t size = 2 + text.size();
  std::size_t at = 0;
  // Sixteen bytes at a time: a byte that is written as it is adds nothing
  // to the text's length.
  for (; at + support::byte_block_size <= text.size(); at += support::byte_block_size) {
    const support::ByteBlock block = support::load_block(text.data() + at);
    const std::uint32_t control = lane_bits(block < block_of(0x20));
    const std::uint32_t escaped = lane_bits((block == block_of('"')) | (block == block_of('\\')));
    const std::uint32_t high = lane_bits(block >= block_of(0x80));
    size += 5 * std::popcount(control) + std::popcount(escaped) + 2 * std::popcount(high);
  }
  for (const char c : text.substr(at)) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20) {
      size += 5;
    } else if (byte == '"' || byte == '\\') {
      size += 1;
    } else if (byte >= 0x80) {
      size += 2;
    }
  }
  return size;
}

// Adds an upper bound of the value's compact text to `size`; stops as soon
// as `size` passes `limit`.
bool add_compact_size(const json& value, std::size_t limit, std::size_t& size) {
  switch (value.type()) {
    case json::value_t::object:
      size += 2 + 2 * value.size();  // braces, and a colon and a comma per member
      for (auto entry = value.begin(); entry != value.end() && size <= limit; ++entry) {
        size += string_size_bound(entry.key());
        if (!add_compact_size(*entry, limit, size)) return false;
      }
      break;
    case json::value_t::array:
      size += 2 + value.size();
      for (const auto& element : value) {
        if (!add_compact_size(element, limit, size)) return false;
      }
      break;
    case json::value_t::string:
      size += string_size_bound(value.get_ref<const std::string&>());
      break;
    default:
      size += number_text_bound;  // also null, true and false
      break;
  }
  return size <= limit;
}

}  // namespace

bool compact_json_fits(const json& value, std::size_t limit) {
  std::size_t size = 0;
  return add_compact_size(value, limit, size);
}

json cap_payload_size(json value) {
  if (compact_json_fits(value, payload_byte_limit)) return value;
  std::string text = value.dump(-1, ' ', false, json::error_handler_t::replace);
  if (text.size() <= payload_byte_limit) return value;
  text.resize(payload_byte_limit);
  return json(support::decode_lossy(text));
}

ClippedText clip_text_at_boundary(std::string_view text, std::size_t limit) {
  if (text.size() <= limit) return {std::string(text), false};
  return {std::string(support::cut_at_byte_limit(text, limit)), true};
}

std::optional<ClippedValue> clip_command_value(const json& value, std::size_t budget) {
  if (value.is_string()) {
    auto [text, clipped] = clip_text_at_boundary(value.get_ref<const std::string&>(), budget);
    return ClippedValue{json(std::move(text)), clipped};
  }
  if (!value.is_array()) return std::nullopt;
  json kept = json::array();
  std::size_t remaining = budget;
  bool clipped = false;
  bool stopped = false;
  const std::size_t read = std::min(value.size(), command_elements_read);
  for (std::size_t i = 0; i < read; ++i) {
    const auto& element = value[i];
    if (!element.is_string()) continue;
    auto piece = clip_text_at_boundary(element.get_ref<const std::string&>(), remaining);
    const std::size_t length = piece.text.size();
    clipped = clipped || piece.clipped;
    kept.push_back(std::move(piece.text));
    if (length >= remaining) {
      stopped = true;
      break;
    }
    remaining -= length;
  }
  const bool flagged = clipped || (stopped && value.size() > kept.size()) || value.size() > command_elements_read;
  return ClippedValue{std::move(kept), flagged};
}

const json* item_object(const json& value) {
  if (!value.is_object()) return nullptr;
  const auto item = value.find("item");
  if (item != value.end() && item->is_object()) return &*item;
  return &value;
}

std::string status_token_or_default(const json* item, std::string_view fallback) {
  if (item != nullptr) {
    const auto status = item->find("status");
    if (status != item->end() && status->is_string()) {
      const auto& token = status->get_ref<const std::string&>();
      const bool valid = !token.empty() && token.size() <= 32 && std::ranges::all_of(token, [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
      });
      if (valid) return token;
    }
  }
  return std::string(fallback);
}

}  // namespace brindlemoor::agent_output
