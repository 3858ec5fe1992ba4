#include "companion/server/private_addresses.hpp"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <map>
#include <optional>
#include <span>
#include <tuple>

#include <fmt/format.h>

#include "platform/net/address_range.hpp"
#include "support/text/ascii_text.hpp"

namespace brindlemoor::companion {
namespace {

constexpr std::array<std::string_view, 17> virtual_name_parts = {
    "vethernet", "wsl",     "hyper-v",   "virtual",   "docker",   "podman",  "vmware", "vbox",  "virtualbox",
    "vpn",       "openvpn", "wireguard", "tailscale", "zerotier", "hamachi", "tap",    "tunnel"};
constexpr std::array<std::string_view, 5> physical_name_parts = {"wi-fi", "wifi", "wlan", "wireless", "ethernet"};

using support::ascii_lower;

bool contains_any(std::string_view name, std::span<const std::string_view> parts) {
  return std::ranges::any_of(parts, [&](std::string_view part) { return name.find(part) != std::string_view::npos; });
}

// The rank of a private address among the private blocks; none for any
// other address.
std::optional<int> address_class(std::uint32_t address) {
  if (platform::classify_ipv4_address(address) != platform::AddressRange::private_use) return std::nullopt;
  const unsigned first = address >> 24U;
  if (first == 192) return 0;
  if (first == 10) return 1;
  return 2;
}

std::string dotted(std::uint32_t address) {
  return fmt::format("{}.{}.{}.{}", address >> 24U, (address >> 16U) & 0xFFU, (address >> 8U) & 0xFFU, address & 0xFFU);
}

}  // namespace

int adapter_name_class(std::string_view name, bool has_device) {
  const std::string lower = ascii_lower(name);
  if (!has_device || contains_any(lower, virtual_name_parts)) return 2;
  if (contains_any(lower, physical_name_parts)) return 0;
  return 1;
}

std::vector<std::string> order_private_ipv4_addresses(const std::vector<AdapterAddress>& adapters) {
  // address -> its best (name class, address class)
  std::map<std::uint32_t, std::pair<int, int>> best;
  for (const auto& adapter : adapters) {
    const auto klass = address_class(adapter.address);
    if (!klass) continue;
    const std::pair rank{adapter_name_class(adapter.name, adapter.has_device), *klass};
    const auto [at, inserted] = best.emplace(adapter.address, rank);
    if (!inserted) at->second = std::min(at->second, rank);
  }
  std::vector<std::tuple<int, int, std::uint32_t>> ordered;
  for (const auto& [address, rank] : best) ordered.emplace_back(rank.first, rank.second, address);
  std::ranges::sort(ordered);
  std::vector<std::string> texts;
  texts.reserve(ordered.size());
  for (const auto& [name_class, klass, address] : ordered) texts.push_back(dotted(address));
  return texts;
}

std::vector<std::string> list_private_ipv4_addresses() {
  ifaddrs* list = nullptr;
  if (::getifaddrs(&list) != 0) return {};
  std::vector<AdapterAddress> adapters;
  for (const ifaddrs* entry = list; entry != nullptr; entry = entry->ifa_next) {
    if (entry->ifa_addr == nullptr || entry->ifa_addr->sa_family != AF_INET) continue;
    const unsigned flags = entry->ifa_flags;
    if ((flags & IFF_UP) == 0 || (flags & IFF_RUNNING) == 0 || (flags & IFF_LOOPBACK) != 0) continue;
    const std::string name = entry->ifa_name;
    std::error_code ignored;
    const bool has_device = std::filesystem::exists(std::filesystem::path("/sys/class/net") / name / "device", ignored);
    adapters.push_back(
        {name, ntohl(reinterpret_cast<const sockaddr_in*>(entry->ifa_addr)->sin_addr.s_addr), has_device});
  }
  ::freeifaddrs(list);
  return order_private_ipv4_addresses(adapters);
}

}  // namespace brindlemoor::companion
