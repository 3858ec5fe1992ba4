#include "platform/window_shell/shell_settings.hpp"
#include "platform/http_server/access_control.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace brindlemoor::platform {
namespace {

TEST(ShellSettings, PortComesFromTheEnvironmentOrIsLeftToTheSystem) {
  struct Case {
    const char* text;
    std::optional<std::uint16_t> port;  // nothing: refused
  };
  const std::vector<Case> cases = {
      {nullptr, 0},  {"", 0},    {"0", 0},    {"8080", 8080}, {"65535", 65535},
      {"65536", {}}, {"-1", {}}, {"80x", {}}, {" 80", {}},    {"abc", {}},
  };
  for (const auto& [text, port] : cases) {
    auto settings = shell_settings_from(text, "0123456789abcdef0123456789abcdef");
    ASSERT_EQ(settings.has_value(), port.has_value()) << (text ? text : "unset");
    if (port) {
      EXPECT_EQ(settings->port, *port);
    } else {
      EXPECT_EQ(settings.error(), "BRINDLEMOOR_SHELL_PORT must be a port number from 0 to 65535.");
    }
  }
}

TEST(ShellSettings, TokenIsGivenOrFreshlyRandom) {
  const std::string given = "given-token_1.~0123456789abcdefgh";
  EXPECT_EQ(shell_settings_from(nullptr, given.c_str())->token, given);
  const std::string padding(32, 'x');
  for (const std::string unsafe : {"a b", "a;b", "a=b", "a%20"}) {
    EXPECT_FALSE(shell_settings_from(nullptr, (unsafe + padding).c_str())) << unsafe;
  }
  // A short token is refused outright, however it is made.
  for (const std::string& short_token : {std::string("x"), std::string(31, 'a')}) {
    auto refused = shell_settings_from(nullptr, short_token.c_str());
    ASSERT_FALSE(refused) << short_token;
    EXPECT_EQ(refused.error(), "BRINDLEMOOR_SHELL_TOKEN must be at least 32 characters long.");
  }
  const std::string first = shell_settings_from(nullptr, nullptr)->token;
  const std::string second = shell_settings_from(nullptr, "")->token;
  EXPECT_EQ(first.size(), 64U);
  EXPECT_EQ(first.find_first_not_of("0123456789abcdef"), std::string::npos);
  EXPECT_NE(first, second);
}

TEST(AccessControl, TokensAndCookiesAreReadExactly) {
  EXPECT_TRUE(tokens_equal("abc", "abc"));
  EXPECT_FALSE(tokens_equal("abd", "abc"));
  EXPECT_FALSE(tokens_equal("abc ", "abc"));
  EXPECT_FALSE(tokens_equal("", ""));
  EXPECT_EQ(bearer_token("bearer  abc "), "abc");
  EXPECT_EQ(bearer_token("Basic abc"), std::nullopt);
  EXPECT_EQ(cookie_value("a=1; brindlemoor_shell_80=tok; b=2", "brindlemoor_shell_80"), "tok");
  EXPECT_EQ(cookie_value("xbrindlemoor_shell_80=tok", "brindlemoor_shell_80"), std::nullopt);
}

TEST(AccessControl, RequestsMustNameThisShellsOwnAddress) {
  struct Case {
    std::string_view host;
    std::uint16_t port;
    bool own;
  };
  const std::vector<Case> hosts = {
      {"127.0.0.1:8080", 8080, true}, {"localhost:8080", 8080, true},     {"LocalHost:65535", 65535, true},
      {"127.0.0.1:0", 0, true},       {"127.0.0.1:18080", 8080, false},   {"127.0.0.1:8080", 80, false},
      {"127.0.0.1:080", 80, false},   {"x127.0.0.1:8080", 8080, false},   {"127.0.0.1", 8080, false},
      {":8080", 8080, false},         {"evil.example:8080", 8080, false}, {"127.0.0.1:8080 ", 8080, false},
  };
  for (const Case& c : hosts) {
    EXPECT_EQ(is_own_host(c.host, c.port), c.own) << c.host << " " << c.port;
    EXPECT_EQ(is_own_origin("http://" + std::string(c.host), c.port), c.own) << c.host << " " << c.port;
  }
  EXPECT_TRUE(is_own_origin("HTTP://localhost:80", 80));
  EXPECT_FALSE(is_own_origin("https://127.0.0.1:80", 80));
  EXPECT_FALSE(is_own_origin("127.0.0.1:80", 80));
}

}  // namespace
}  // namespace brindlemoor::platform
