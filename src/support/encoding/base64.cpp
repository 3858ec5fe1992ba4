#include "support/encoding/base64.hpp"

#include <array>
#include <cstdint>

namespace brindlemoor::support {
namespace {

constexpr std::uint8_t not_base64 = 0xFF;
constexpr std::string_view standard_alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr std::string_view url_alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";

constexpr std::array<std::uint8_t, 256> alphabet_values() {
  std::array<std::uint8_t, 256> values{};
  values.fill(not_base64);
  constexpr std::string_view alphabet = standard_alphabet;
  for (std::size_t i = 0; i < alphabet.size(); ++i) values[static_cast<unsigned char>(alphabet[i])] = std::uint8_t(i);
  return values;
}
constexpr auto base64_values = alphabet_values();

std::string encode(std::string_view bytes, std::string_view alphabet, bool padded) {
  std::string text;
  text.reserve((bytes.size() + 2) / 3 * 4);
  std::size_t i = 0;
  for (; i + 3 <= bytes.size(); i += 3) {
    const std::uint32_t quad = (std::uint32_t(std::uint8_t(bytes[i])) << 16U) |
                               (std::uint32_t(std::uint8_t(bytes[i + 1])) << 8U) | std::uint8_t(bytes[i + 2]);
    for (const unsigned shift : {18U, 12U, 6U, 0U}) text.push_back(alphabet[(quad >> shift) & 0x3FU]);
  }
  const std::size_t rest = bytes.size() - i;
  if (rest == 0) return text;
  std::uint32_t quad = std::uint32_t(std::uint8_t(bytes[i])) << 16U;
  if (rest == 2) quad |= std::uint32_t(std::uint8_t(bytes[i + 1])) << 8U;
  text.push_back(alphabet[(quad >> 18U) & 0x3FU]);
  text.push_back(alphabet[(quad >> 12U) & 0x3FU]);
  if (rest == 2) text.push_back(alphabet[(quad >> 6U) & 0x3FU]);
  if (padded) text.append(3 - rest, '=');
  return text;
}

}  // namespace

std::string encode_standard_base64(std::string_view bytes) { return encode(bytes, standard_alphabet, true); }

std::string encode_base64url_unpadded(std::string_view bytes) { return encode(bytes, url_alphabet, false); }

std::optional<std::string> decode_standard_base64(std::string_view text) {
  if (text.empty() || text.size() % 4 != 0) return std::nullopt;
  std::size_t padding = 0;
  while (padding < 2 && text[text.size() - 1 - padding] == '=') ++padding;
  const std::string_view digits = text.substr(0, text.size() - padding);
  std::string bytes;
  bytes.reserve(digits.size() / 4 * 3 + 2);
  std::uint32_t buffer = 0;
  int bits = 0;
  for (const char c : digits) {
    const std::uint8_t value = base64_values[static_cast<unsigned char>(c)];
    if (value == not_base64) return std::nullopt;
    buffer = (buffer << 6U) | value;
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      bytes.push_back(static_cast<char>((buffer >> static_cast<unsigned>(bits)) & 0xFFU));
    }
  }
  if ((buffer & ((1U << static_cast<unsigned>(bits)) - 1U)) != 0) return std::nullopt;
  return bytes;
}

}  // namespace brindlemoor::support
