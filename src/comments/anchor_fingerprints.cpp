#include "comments/anchor_fingerprints.hpp"

#include "support/text/utf8.hpp"

#include <algorithm>
#include <charconv>

#include <fmt/format.h>

namespace brindlemoor::comments {

namespace {

struct BlockHash {
  std::uint32_t first = first_fingerprint_seed;
  std::uint32_t second = second_fingerprint_seed;
  std::size_t bytes = 0;

  void add(unsigned char byte) {
    first = (first ^ byte) * fnv_prime;
    second = (second ^ (static_cast<std::uint32_t>(byte) + 31U)) * fnv_prime;
    ++bytes;
  }
};

BlockHash hash_block(std::span<const std::string_view> lines) {
  BlockHash hash;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (i > 0) hash.add('\n');
    for (const char c : lines[i]) hash.add(static_cast<unsigned char>(c));
  }
  return hash;
}

// The fingerprint text into `buffer`; its length.
std::size_t write_fingerprint(std::size_t lines, const BlockHash& hash, char (&buffer)[64]) {
  const auto written =
      fmt::format_to_n(buffer, sizeof buffer, "{}:{}:{:08x}:{:08x}", lines, hash.bytes, hash.first, hash.second);
  return written.size;
}

}  // namespace

CommentLines split_comment_lines(std::string_view content) {
  auto text = std::make_unique<std::string>();
  text->reserve(content.size());
  for (std::size_t i = 0; i < content.size(); ++i) {
    if (content[i] != '\r') {
      *text += content[i];
    } else {
      *text += '\n';
      if (i + 1 < content.size() && content[i + 1] == '\n') ++i;
    }
  }
  CommentLines out;
  std::string_view rest = *text;
  for (;;) {
    const auto end = rest.find('\n');
    out.lines.push_back(rest.substr(0, end));
    if (end == std::string_view::npos) break;
    rest.remove_prefix(end + 1);
  }
  out.text = std::move(text);
  return out;
}

std::size_t utf16_length(std::string_view text) {
  std::size_t units = 0;
  for (std::size_t i = 0; i < text.size();) {
    // A sequence cut short or with a stray byte counts byte by byte.
    const std::size_t length = std::max<std::size_t>(support::decoded_char_length_at(text, i), 1);
    units += length == 4 ? 2 : 1;
    i += length;
  }
  return units;
}

std::string line_block_fingerprint(std::span<const std::string_view> lines) {
  char buffer[64];
  const auto length = write_fingerprint(lines.size(), hash_block(lines), buffer);
  return std::string(buffer, length);
}

std::size_t line_block_bytes(std::span<const std::string_view> lines) {
  std::size_t bytes = lines.empty() ? 0 : lines.size() - 1;
  for (const auto line : lines) bytes += line.size();
  return bytes;
}

std::uint32_t line_hash(std::string_view line) {
  char buffer[64];
  const std::string_view one[] = {line};
  const auto length = write_fingerprint(1, hash_block(one), buffer);
  // The text is ASCII, so its code points are its bytes.
  std::uint32_t hash = first_fingerprint_seed;
  for (std::size_t i = 0; i < length; ++i) hash = (hash ^ static_cast<unsigned char>(buffer[i])) * fnv_prime;
  return hash;
}

std::string selected_lines_signature(std::span<const std::string_view> lines) {
  std::uint32_t value = 0;
  for (const auto line : lines) value = value * signature_base + line_hash(line);
  return fmt::format("{}:{:x}", lines.size(), value);
}

std::optional<SignatureValue> parse_signature(std::string_view text) {
  const auto colon = text.find(':');
  if (colon == std::string_view::npos) return std::nullopt;
  SignatureValue out;
  const auto* count_end = text.data() + colon;
  if (auto [end, error] = std::from_chars(text.data(), count_end, out.lines);
      error != std::errc{} || end != count_end) {
    return std::nullopt;
  }
  const auto* value_end = text.data() + text.size();
  if (auto [end, error] = std::from_chars(count_end + 1, value_end, out.value, 16);
      error != std::errc{} || end != value_end) {
    return std::nullopt;
  }
  // Signatures are compared as texts: only the canonical form matches one.
  if (fmt::format("{}:{:x}", out.lines, out.value) != text) return std::nullopt;
  return out;
}

SignatureTable::SignatureTable(std::span<const std::string_view> lines) {
  prefix_.reserve(lines.size() + 1);
  powers_.reserve(lines.size() + 1);
  prefix_.push_back(0);
  powers_.push_back(1);
  for (const auto line : lines) {
    prefix_.push_back(prefix_.back() * signature_base + line_hash(line));
    powers_.push_back(powers_.back() * signature_base);
  }
}

SignatureValue SignatureTable::window(std::size_t first, std::size_t count) const {
  const std::uint32_t value = prefix_[first + count - 1] - prefix_[first - 1] * powers_[count];
  return {static_cast<std::uint32_t>(count), value};
}

}  // namespace brindlemoor::comments
