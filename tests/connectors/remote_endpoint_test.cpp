#include "connectors/remote_plugins/remote_endpoint.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>

namespace brindlemoor::connectors {
namespace {

struct EndpointCase {
  std::string_view input;
  std::optional<std::string> expected;
};

TEST(RemoteEndpointUrl, OnlyPublicHttpsEndpointsAreAcceptedAndComeBackNormalised) {
  const EndpointCase cases[] = {
      {"https://mcp.example.com/mcp", "https://mcp.example.com/mcp"},
      {"HTTPS://MCP.Example.COM:443/a/../v1", "https://mcp.example.com/v1"},
      {"HTTPS://localhost:8443/mcp", "https://localhost:8443/mcp"},
      {"https://[2001:db8::1]/", "https://[2001:db8::1]/"},
      {"https://172.32.0.1/", "https://172.32.0.1/"},
      {"https://100.64.0.1/", "https://100.64.0.1/"},
      // Credentials may only go to a public https endpoint.
      {"http://mcp.example.com/mcp", std::nullopt},
      {"wss://mcp.example.com/", std::nullopt},
      {"https://u@mcp.example.com/", std::nullopt},
      {"https://u:p@mcp.example.com/", std::nullopt},
      {"https://10.1.2.3/", std::nullopt},
      {"https://127.0.0.1:8443/", std::nullopt},
      {"https://172.31.0.1/", std::nullopt},
      {"https://192.168.1.1/", std::nullopt},
      {"https://169.254.1.1/", std::nullopt},
      {"https://0.0.0.0/", std::nullopt},
      {"https://2130706433/", std::nullopt},  // 127.0.0.1 spelt as one number
      {"https://0x7f.1/", std::nullopt},
      {"https://[::]/", std::nullopt},
      {"https://[::1]/", std::nullopt},
      {"https://[fe80::1]/", std::nullopt},
      {"https://[fd00::1]/", std::nullopt},
      // An IPv4 address in IPv6 spelling is judged as the IPv4 address.
      {"https://[::ffff:127.0.0.1]:9/mcp", std::nullopt},
      {"https://[::ffff:7f00:1]:9/mcp", std::nullopt},
      {"https://[::127.0.0.1]:9/mcp", std::nullopt},
      {"https://[::ffff:192.168.0.1]/", std::nullopt},
      {"https://0.1.2.3:9/mcp", std::nullopt},
      {"https://224.0.0.1/", std::nullopt},
      {"https://255.255.255.255/", std::nullopt},
      {"ftp://files.example.com/", std::nullopt},
      {"mcp.example.com/v1", std::nullopt},
      {"https://", std::nullopt},
      {std::string_view("https://a.example\0.evil", 24), std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& [input, expected] : cases) {
    EXPECT_EQ(parse_remote_endpoint_url(input), expected) << input;
  }
  EXPECT_FALSE(check_optional_endpoint_url(std::nullopt));
  EXPECT_FALSE(check_optional_endpoint_url("https://auth.example.com/revoke"));
  EXPECT_TRUE(check_optional_endpoint_url("http://auth.example.com/revoke"));
}

}  // namespace
}  // namespace brindlemoor::connectors
