#include "platform/net/address_range.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string_view>

namespace brindlemoor::platform {
namespace {

struct RangeCase {
  std::string_view text;
  std::optional<AddressRange> range;
};

TEST(AddressRange, JudgesEveryRangeAndAnIpv4AddressInIpv6SpellingAsTheIpv4Address) {
  using enum AddressRange;
  const RangeCase cases[] = {
      {"0.0.0.0", unspecified},
      {"0.1.2.3", unspecified},
      {"0.255.255.255", unspecified},
      {"::", unspecified},
      {"[::]", unspecified},
      {"127.0.0.1", loopback},
      {"127.255.0.9", loopback},
      {"::1", loopback},
      {"[::1]", loopback},
      {"10.0.0.1", private_use},
      {"172.16.0.1", private_use},
      {"172.31.255.255", private_use},
      {"192.168.1.1", private_use},
      {"fd00::1", private_use},
      {"fc00::1", private_use},
      {"169.254.1.1", link_local},
      {"fe80::1", link_local},
      {"[fe80::1%eth0]", link_local},
      {"febf::1", link_local},
      {"100.64.0.1", shared},
      {"224.0.0.1", multicast},
      {"ff02::1", multicast},
      {"240.0.0.1", reserved},
      {"255.255.255.255", reserved},
      {"8.8.8.8", global},
      {"172.15.255.255", global},
      {"172.32.0.1", global},
      {"192.169.0.1", global},
      {"169.253.1.1", global},
      {"1.0.0.0", global},
      {"2001:db8::1", global},
      {"2606:4700::1111", global},
      // Mapped (::ffff:a.b.c.d) and compatible (::a.b.c.d) addresses.
      {"::ffff:127.0.0.1", loopback},
      {"[::ffff:7f00:1]", loopback},
      {"::127.0.0.1", loopback},
      {"::ffff:0.1.2.3", unspecified},
      {"::0.1.2.3", unspecified},
      {"::ffff:10.1.2.3", private_use},
      {"::192.168.0.1", private_use},
      {"::ffff:169.254.0.1", link_local},
      {"::ffff:8.8.8.8", global},
      {"::8.8.8.8", global},
      // No address: names and broken texts.
      {"localhost", std::nullopt},
      {"example.com", std::nullopt},
      {"127.1", std::nullopt},
      {"[::1", std::nullopt},
      {"127.0.0.1%eth0", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& [text, range] : cases) EXPECT_EQ(classify_address_text(text), range) << text;
}

TEST(AddressRange, TheLocalNetworkIsLoopbackPrivateAndLinkLocal) {
  using enum AddressRange;
  for (const auto range : {loopback, private_use, link_local}) EXPECT_TRUE(is_local_network_range(range));
  for (const auto range : {global, unspecified, shared, multicast, reserved}) {
    EXPECT_FALSE(is_local_network_range(range));
  }
}

}  // namespace
}  // namespace brindlemoor::platform
