#include "companion/server/companion_network_address.hpp"

#include <arpa/inet.h>

#include <gtest/gtest.h>

namespace brindlemoor::companion {
namespace {

TEST(CompanionNetworkAddress, OnlyLocalNetworkAddressesAreServed) {
  const std::pair<const char*, bool> cases[] = {
      {"127.0.0.1", true},    {"10.77.0.1", true},       {"169.254.3.4", true},  {"172.31.0.9", true},
      {"172.16.0.1", true},   {"192.168.1.20", true},    {"8.8.8.8", false},     {"100.64.0.1", false},
      {"172.32.0.1", false},  {"172.15.255.255", false}, {"192.169.0.1", false}, {"0.0.0.0", false},
      {"169.253.1.1", false}, {"255.255.255.255", false}};
  for (const auto& [text, allowed] : cases) {
    in_addr address{};
    ASSERT_EQ(::inet_pton(AF_INET, text, &address), 1);
    EXPECT_EQ(is_companion_network_address(ntohl(address.s_addr)), allowed) << text;
  }
}

TEST(CompanionNetworkAddress, BothEndsOfAConnectionMustBeLocal) {
  const auto ip = [](const char* text) {
    in_addr address{};
    EXPECT_EQ(::inet_pton(AF_INET, text, &address), 1);
    return ntohl(address.s_addr);
  };
  EXPECT_TRUE(companion_addresses_allowed(ip("192.168.1.20"), ip("192.168.1.33")));
  EXPECT_TRUE(companion_addresses_allowed(ip("127.0.0.1"), ip("127.0.0.1")));
  for (const char* outside : {"8.8.8.8", "100.64.0.1"}) {
    EXPECT_FALSE(companion_addresses_allowed(ip(outside), ip("10.77.0.1"))) << outside;
    EXPECT_FALSE(companion_addresses_allowed(ip("10.77.0.1"), ip(outside))) << outside;
  }
}

}  // namespace
}  // namespace brindlemoor::companion
