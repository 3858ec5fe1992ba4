#include "companion/companion_network_address.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <optional>

namespace brindlemoor::companion {
namespace {

std::optional<std::uint32_t> ipv4_of(int socket, int (*read_name)(int, sockaddr*, socklen_t*)) {
  sockaddr_storage address{};
  socklen_t length = sizeof address;
  if (read_name(socket, reinterpret_cast<sockaddr*>(&address), &length) != 0 || address.ss_family != AF_INET)
    return std::nullopt;
  return ntohl(reinterpret_cast<const sockaddr_in*>(&address)->sin_addr.s_addr);
}

}  // namespace

bool is_companion_network_address(std::uint32_t address) {
  const unsigned first = address >> 24U;
  const unsigned second = (address >> 16U) & 0xFFU;
  return first == 10 || first == 127 || (first == 172 && second >= 16 && second <= 31) ||
         (first == 192 && second == 168) || (first == 169 && second == 254);
}

bool companion_addresses_allowed(std::uint32_t local, std::uint32_t peer) {
  return is_companion_network_address(local) && is_companion_network_address(peer);
}

bool companion_connection_is_local(int socket) {
  const auto local = ipv4_of(socket, ::getsockname);
  const auto peer = ipv4_of(socket, ::getpeername);
  return local && peer && companion_addresses_allowed(*local, *peer);
}

}  // namespace brindlemoor::companion
