#include "connectors/remote_endpoint.hpp"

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

TEST(RemoteEndpointUrl, OnlyWebSchemesAreAcceptedAndComeBackNormalised) {
  const EndpointCase cases[] = {
      {"https://mcp.example.com/v1", "https://mcp.example.com/v1"},
      {"HTTPS://MCP.Example.COM:443/a/../v1", "https://mcp.example.com/v1"},
      {"http://127.0.0.1:8080", "http://127.0.0.1:8080/"},
      {"wss://socket.example.com:443/mcp", "wss://socket.example.com/mcp"},
      {"ws://[::1]:9000/mcp", "ws://[::1]:9000/mcp"},
      {"ftp://files.example.com/", std::nullopt},
      {"file:///etc/passwd", std::nullopt},
      {"javascript:alert(1)", std::nullopt},
      {"mcp.example.com/v1", std::nullopt},
      {"https://", std::nullopt},
      {"http://a b/", std::nullopt},
      {std::string_view("https://a.example\0.evil", 24), std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& [input, expected] : cases) {
    EXPECT_EQ(parse_remote_endpoint_url(input), expected) << input;
  }
}

}  // namespace
}  // namespace brindlemoor::connectors
