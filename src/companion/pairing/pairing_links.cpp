#include "companion/pairing/pairing_links.hpp"

#include <fmt/format.h>

namespace brindlemoor::companion {

std::string percent_encode_unreserved(std::string_view text) {
  std::string encoded;
  encoded.reserve(text.size());
  for (const char c : text) {
    const bool unreserved = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
                            c == '.' || c == '_' || c == '~';
    if (unreserved)
      encoded.push_back(c);
    else
      encoded += fmt::format("%{:02X}", static_cast<unsigned char>(c));
  }
  return encoded;
}

std::string companion_pairing_link(std::string_view address, std::uint16_t port, std::string_view code,
                                   std::string_view fingerprint) {
  return fmt::format("https://{}:{}/#pair={}&cert={}", address, port, percent_encode_unreserved(code), fingerprint);
}

}  // namespace brindlemoor::companion
