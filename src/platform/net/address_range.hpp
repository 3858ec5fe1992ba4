#pragma once
// Which range an IP address belongs to, decided in this one place for every
// rule that lets an address through or keeps it out (the endpoints given
// credentials, the companion's local-network filter, the pages an agent may
// open). An IPv6 address that carries an IPv4 one (mapped ::ffff:a.b.c.d or
// compatible ::a.b.c.d) is judged as that IPv4 address, so that no rule can
// be passed by writing a refused address in its IPv6 spelling.

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

namespace brindlemoor::platform {

enum class AddressRange {
  global,       // none of the ranges below
  unspecified,  // 0.0.0.0/8 ("this network"), ::
  loopback,     // 127.0.0.0/8, ::1
  private_use,  // 10/8, 172.16/12, 192.168/16, fc00::/7, fec0::/10
  link_local,   // 169.254/16, fe80::/10
  shared,       // 100.64/10, carrier-grade NAT
  multicast,    // 224/4, ff00::/8
  reserved,     // 240/4, the broadcast address included
};

// The address in host byte order.
AddressRange classify_ipv4_address(std::uint32_t address);
AddressRange classify_ipv6_address(const std::array<std::uint8_t, 16>& address);

// The range of an address literal: dotted IPv4, or IPv6 with or without
// brackets and with or without a zone ("%eth0"); none when the text is no
// address (a host name, say).
std::optional<AddressRange> classify_address_text(std::string_view text);

// Loopback, private or link-local: an address of this computer or of the
// network it sits on.
bool is_local_network_range(AddressRange range);

}  // namespace brindlemoor::platform
