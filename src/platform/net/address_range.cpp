#include "platform/net/address_range.hpp"

#include <arpa/inet.h>

#include <algorithm>
#include <string>

namespace brindlemoor::platform {
namespace {

constexpr std::uint32_t ipv4(unsigned a, unsigned b, unsigned c, unsigned d) {
  return (a << 24U) | (b << 16U) | (c << 8U) | d;
}

bool in_block(std::uint32_t address, std::uint32_t base, unsigned prefix) {
  const std::uint32_t mask = prefix == 0 ? 0 : ~std::uint32_t{0} << (32U - prefix);
  return (address & mask) == base;
}

// The IPv4 address in the last four bytes, when the first twelve say that
// they carry one: ::ffff:0:0/96 (mapped) or ::/96 (compatible).
std::optional<std::uint32_t> carried_ipv4(const std::array<std::uint8_t, 16>& a) {
  const bool ten_zeros = std::all_of(a.begin(), a.begin() + 10, [](std::uint8_t byte) { return byte == 0; });
  if (!ten_zeros) return std::nullopt;
  const bool mapped = a[10] == 0xFF && a[11] == 0xFF;
  const bool compatible = a[10] == 0 && a[11] == 0;
  if (!mapped && !compatible) return std::nullopt;
  return ipv4(a[12], a[13], a[14], a[15]);
}

}  // namespace

AddressRange classify_ipv4_address(std::uint32_t address) {
  if (in_block(address, ipv4(0, 0, 0, 0), 8)) return AddressRange::unspecified;
  if (in_block(address, ipv4(127, 0, 0, 0), 8)) return AddressRange::loopback;
  if (in_block(address, ipv4(10, 0, 0, 0), 8) || in_block(address, ipv4(172, 16, 0, 0), 12) ||
      in_block(address, ipv4(192, 168, 0, 0), 16)) {
    return AddressRange::private_use;
  }
  if (in_block(address, ipv4(169, 254, 0, 0), 16)) return AddressRange::link_local;
  if (in_block(address, ipv4(100, 64, 0, 0), 10)) return AddressRange::shared;
  if (in_block(address, ipv4(224, 0, 0, 0), 4)) return AddressRange::multicast;
  if (in_block(address, ipv4(240, 0, 0, 0), 4)) return AddressRange::reserved;
  return AddressRange::global;
}

AddressRange classify_ipv6_address(const std::array<std::uint8_t, 16>& a) {
  const bool zeros_but_last = std::all_of(a.begin(), a.begin() + 15, [](std::uint8_t byte) { return byte == 0; });
  // :: and ::1 are the IPv6 addresses themselves, not compatible spellings.
  if (zeros_but_last && a[15] == 0) return AddressRange::unspecified;
  if (zeros_but_last && a[15] == 1) return AddressRange::loopback;
  if (const auto carried = carried_ipv4(a)) return classify_ipv4_address(*carried);
  if (a[0] == 0xFF) return AddressRange::multicast;
  if (a[0] == 0xFE && (a[1] & 0xC0U) == 0x80) return AddressRange::link_local;
  if (a[0] == 0xFE && (a[1] & 0xC0U) == 0xC0) return AddressRange::private_use;
  if ((a[0] & 0xFEU) == 0xFC) return AddressRange::private_use;
  return AddressRange::global;
}

std::optional<AddressRange> classify_address_text(std::string_view text) {
  if (text.size() >= 2 && text.front() == '[' && text.back() == ']') text = text.substr(1, text.size() - 2);
  // An IPv6 address's zone names an interface, not a part of the address.
  std::string address(text.find(':') == std::string_view::npos ? text : text.substr(0, text.find('%')));
  if (address.find('\0') != std::string::npos) return std::nullopt;
  std::array<std::uint8_t, 16> six{};
  if (::inet_pton(AF_INET6, address.c_str(), six.data()) == 1) return classify_ipv6_address(six);
  std::array<std::uint8_t, 4> four{};
  if (::inet_pton(AF_INET, address.c_str(), four.data()) == 1) {
    return classify_ipv4_address(ipv4(four[0], four[1], four[2], four[3]));
  }
  return std::nullopt;
}

bool is_local_network_range(AddressRange range) {
  return range == AddressRange::loopback || range == AddressRange::private_use || range == AddressRange::link_local;
}

}  // namespace brindlemoor::platform
