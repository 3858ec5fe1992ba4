#pragma once
// The addresses a pairing link may name: the computer's private IPv4
// addresses, the ones a phone on the same Wi-Fi most likely reaches first.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace brindlemoor::companion {

struct AdapterAddress {
  std::string name;        // the interface's friendly name
  std::uint32_t address;   // IPv4, host byte order
  bool has_device = true;  // false for bridges, veth, tun, WireGuard and other software links
};

// 0 for Wi-Fi and Ethernet, 2 for virtual, VPN and tunnel adapters (and for
// any adapter without a device), 1 for the rest.
int adapter_name_class(std::string_view name, bool has_device);

// The private addresses (10/8, 172.16/12, 192.168/16) once each, ordered by
// adapter class, then 192.168 before 10 before 172.16, then numerically.
std::vector<std::string> order_private_ipv4_addresses(const std::vector<AdapterAddress>& adapters);

// The IPv4 addresses of the interfaces that are up and running, loopback
// left out, in the order above.
std::vector<std::string> list_private_ipv4_addresses();

}  // namespace brindlemoor::companion
