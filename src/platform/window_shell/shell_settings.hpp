#pragma once
// Where the window shell listens and the token it asks for, from the
// environment.

#include <cstdint>
#include <expected>
#include <string>

namespace brindlemoor::platform {

struct ShellSettings {
  std::uint16_t port = 0;  // 0: any free port
  std::string token;
};

// BRINDLEMOOR_SHELL_PORT (unset, empty or 0: any free port) and
// BRINDLEMOOR_SHELL_TOKEN (unset or empty: a new random token). A token may
// hold only characters that pass unchanged through a URL and a cookie.
std::expected<ShellSettings, std::string> shell_settings_from_environment();

// The same rules for given texts; nullptr stands for an unset variable.
std::expected<ShellSettings, std::string> shell_settings_from(const char* port, const char* token);

}  // namespace brindlemoor::platform
