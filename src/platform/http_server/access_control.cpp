#include "platform/http_server/access_control.hpp"

#include "platform/http_server/http_message.hpp"
#include "support/random/random_text.hpp"
#include "support/text/ascii_text.hpp"

#include <array>
#include <charconv>
#include <cstdint>

#include <fmt/format.h>
#include <openssl/crypto.h>

namespace brindlemoor::platform {

std::string new_session_token() {
  // From the kernel, not OpenSSL's generator: the token is made at every
  // start, and seeding that generator reads its configuration first.
  return support::random_hex(32);
}

bool tokens_equal(std::string_view presented, std::string_view expected) {
  if (presented.size() != expected.size() || expected.empty()) return false;
  return CRYPTO_memcmp(presented.data(), expected.data(), expected.size()) == 0;
}

bool is_own_host(std::string_view host, std::uint16_t port) {
  // Every request is checked here: the suffix is written without a format string.
  std::array<char, 8> text{':'};
  const auto [end, error] = std::to_chars(text.data() + 1, text.data() + text.size(), port);
  const std::string_view suffix(text.data(), static_cast<std::size_t>(end - text.data()));
  if (!host.ends_with(suffix)) return false;
  const std::string_view name = host.substr(0, host.size() - suffix.size());
  return name == "127.0.0.1" || support::equals_ascii_case_insensitive(name, "localhost");
}

bool is_own_origin(std::string_view origin, std::uint16_t port) {
  constexpr std::string_view scheme = "http://";
  if (!support::starts_with_ascii_case_insensitive(origin, scheme)) return false;
  return is_own_host(origin.substr(scheme.size()), port);
}

std::optional<std::string_view> bearer_token(std::string_view authorization) {
  constexpr std::string_view scheme = "Bearer ";
  if (!support::starts_with_ascii_case_insensitive(authorization, scheme)) return std::nullopt;
  return trim_spaces(authorization.substr(scheme.size()));
}

std::optional<std::string_view> cookie_value(std::string_view cookie_header, std::string_view name) {
  while (!cookie_header.empty()) {
    const std::size_t end = cookie_header.find(';');
    const std::string_view pair = trim_spaces(cookie_header.substr(0, end));
    const std::size_t equals = pair.find('=');
    if (equals != std::string_view::npos && trim_spaces(pair.substr(0, equals)) == name) {
      return trim_spaces(pair.substr(equals + 1));
    }
    if (end == std::string_view::npos) break;
    cookie_header.remove_prefix(end + 1);
  }
  return std::nullopt;
}

std::string session_cookie_name(std::uint16_t port) { return fmt::format("brindlemoor_shell_{}", port); }

std::string session_cookie(std::uint16_t port, std::string_view token) {
  return fmt::format("{}={}; HttpOnly; SameSite=Strict; Path=/", session_cookie_name(port), token);
}

}  // namespace brindlemoor::platform
