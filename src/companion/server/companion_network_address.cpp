#include "companion/server/companion_network_address.hpp"

#include "platform/net/address_range.hpp"

namespace brindlemoor::companion {

bool is_companion_network_address(std::uint32_t address) {
  return platform::is_local_network_range(platform::classify_ipv4_address(address));
}

bool companion_addresses_allowed(std::uint32_t local, std::uint32_t peer) {
  return is_companion_network_address(local) && is_companion_network_address(peer);
}

}  // namespace brindlemoor::companion
