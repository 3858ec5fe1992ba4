#include "platform/window_shell/shell_settings.hpp"

#include "platform/http_server/access_control.hpp"

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <string_view>

#include <fmt/format.h>

namespace brindlemoor::platform {
namespace {

bool is_setting_token_character(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
         c == '_' || c == '~';
}

}  // namespace

std::expected<ShellSettings, std::string> shell_settings_from(const char* port, const char* token) {
  ShellSettings settings;

  const std::string_view port_text = port != nullptr ? port : "";
  if (!port_text.empty()) {
    unsigned value = 0;
    const auto [end, error] = std::from_chars(port_text.data(), port_text.data() + port_text.size(), value);
    if (error != std::errc{} || end != port_text.data() + port_text.size() || value > 65535) {
      return std::unexpected("BRINDLEMOOR_SHELL_PORT must be a port number from 0 to 65535.");
    }
    settings.port = static_cast<std::uint16_t>(value);
  }

  const std::string_view token_text = token != nullptr ? token : "";
  if (token_text.empty()) {
    settings.token = new_session_token();
  } else if (token_text.size() < min_given_token_length) {
    return std::unexpected(fmt::format("BRINDLEMOOR_SHELL_TOKEN must be at least {} characters long.",
                                       min_given_token_length));
  } else if (!std::ranges::all_of(token_text, is_setting_token_character)) {
    return std::unexpected("BRINDLEMOOR_SHELL_TOKEN may hold only letters, digits, '-', '.', '_' and '~'.");
  } else {
    settings.token = token_text;
  }
  return settings;
}

std::expected<ShellSettings, std::string> take_shell_settings_from_environment() {
  auto settings = shell_settings_from(std::getenv("BRINDLEMOOR_SHELL_PORT"), std::getenv("BRINDLEMOOR_SHELL_TOKEN"));
  ::unsetenv("BRINDLEMOOR_SHELL_TOKEN");
  return settings;
}

}  // namespace brindlemoor::platform
