#include "companion/server/private_addresses.hpp"

#include "companion/pairing/pairing_links.hpp"

#include <arpa/inet.h>

#include <gtest/gtest.h>

namespace brindlemoor::companion {
namespace {

AdapterAddress adapter(std::string name, const char* address, bool has_device = true) {
  in_addr parsed{};
  ::inet_pton(AF_INET, address, &parsed);
  return {std::move(name), ntohl(parsed.s_addr), has_device};
}

TEST(PrivateAddresses, AdapterNamesAreClassedVirtualFirst) {
  const struct {
    std::string name;
    bool has_device;
    int name_class;
  } cases[] = {
      {"Wi-Fi", true, 0},           {"Ethernet 2", true, 0},        {"wlan0", true, 0},
      {"vEthernet (WSL)", true, 2}, {"Bluetooth Network", true, 1}, {"enp3s0", true, 1},
      {"docker0", true, 2},         {"tailscale0", true, 2},        {"eth0", false, 2},
      {"Ethernet", false, 2},
  };
  for (const auto& c : cases) EXPECT_EQ(adapter_name_class(c.name, c.has_device), c.name_class) << c.name;
}

TEST(PrivateAddresses, PrivateAddressesAreOrderedByAdapterThenAddressClass) {
  EXPECT_EQ(order_private_ipv4_addresses({adapter("vEthernet (WSL)", "172.20.0.1"), adapter("Wi-Fi", "192.168.1.20")}),
            (std::vector<std::string>{"192.168.1.20", "172.20.0.1"}));
  EXPECT_EQ(
      order_private_ipv4_addresses({adapter("Bluetooth Network", "192.168.50.2"), adapter("Ethernet 2", "10.0.0.5")}),
      (std::vector<std::string>{"10.0.0.5", "192.168.50.2"}));
  EXPECT_EQ(order_private_ipv4_addresses({adapter("Ethernet", "10.0.0.5"), adapter("Wi-Fi", "192.168.1.20")}),
            (std::vector<std::string>{"192.168.1.20", "10.0.0.5"}));
  EXPECT_EQ(order_private_ipv4_addresses({adapter("Wi-Fi", "192.168.1.30"), adapter("Wi-Fi", "192.168.1.4")}),
            (std::vector<std::string>{"192.168.1.4", "192.168.1.30"}));
}

TEST(PrivateAddresses, OnlyPrivateAddressesAreOfferedOnceWithTheirBestAdapter) {
  EXPECT_EQ(order_private_ipv4_addresses({adapter("Wi-Fi", "100.64.0.1"), adapter("Wi-Fi", "169.254.1.1"),
                                          adapter("Wi-Fi", "172.32.0.1"), adapter("Wi-Fi", "127.0.0.1"),
                                          adapter("Wi-Fi", "8.8.8.8")}),
            std::vector<std::string>{});
  EXPECT_EQ(order_private_ipv4_addresses({adapter("br0", "10.1.0.1", false), adapter("Docker", "172.17.0.1"),
                                          adapter("Ethernet", "172.17.0.1"), adapter("Bluetooth", "10.9.0.1")}),
            (std::vector<std::string>{"172.17.0.1", "10.9.0.1", "10.1.0.1"}));
}

TEST(PairingLinks, TheCodeIsPercentEncodedAndTheFingerprintInsertedAsIs) {
  EXPECT_EQ(companion_pairing_link("192.168.1.20", 43127, "Ab-_9", "ff00"),
            "https://192.168.1.20:43127/#pair=Ab-_9&cert=ff00");
  EXPECT_EQ(percent_encode_unreserved("a b+/~.é"), "a%20b%2B%2F~.%C3%A9");
}

}  // namespace
}  // namespace brindlemoor::companion
