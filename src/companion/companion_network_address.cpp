#include "companion/companion_network_address.hpp"

namespace brindlemoor::companion {

bool is_companion_network_address(std::uint32_t address) {
  const unsigned first = address >> 24U;
  const unsigned second = (address >> 16U) & 0xFFU;
  return first == 10 || first == 127 || (first == 172 && second >= 16 && second <= 31) ||
         (first == 192 && second == 168) || (first == 169 && second == 254);
}

bool companion_addresses_allowed(std::uint32_t local, std::uint32_t peer) {
  return is_companion_network_address(local) && is_companion_network_address(peer);
}

}  // namespace brindlemoor::companion
