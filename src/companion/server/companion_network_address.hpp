#pragma once
// The server listens on every IPv4 interface, but pairing links only ever
// name private addresses, so a connection is served only when it both came
// in on and comes from a local-network address: private, link-local or
// loopback. Public, carrier-grade NAT and other addresses are closed before
// any TLS byte.

#include <cstdint>

namespace brindlemoor::companion {

// 10/8, 172.16/12, 192.168/16, 169.254/16 or 127/8; the address in host byte order.
bool is_companion_network_address(std::uint32_t address);

// Both the address a connection came in on and the peer's must be such addresses.
bool companion_addresses_allowed(std::uint32_t local, std::uint32_t peer);

}  // namespace brindlemoor::companion
