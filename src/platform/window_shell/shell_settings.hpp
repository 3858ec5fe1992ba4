#pragma once
// Where the window shell listens and the token it asks for, from the
// environment.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <string>

namespace brindlemoor::platform {

struct ShellSettings {
  std::uint16_t port = 0;  // 0: any free port
  std::string token;
};

// A token given from outside is as hard to guess as a random one only when long.
inline constexpr std::size_t min_given_token_length = 32;

// BRINDLEMOOR_SHELL_PORT (unset, empty or 0: any free port) and
// BRINDLEMOOR_SHELL_TOKEN (unset or empty: a new random token). A given token
// must be at least min_given_token_length characters and may hold only
// characters that pass unchanged through a URL and a cookie. The token
// variable is then removed from the process's environment, so that no child
// (terminals, agents, Git) inherits the secret. Call it before other threads start.
std::expected<ShellSettings, std::string> take_shell_settings_from_environment();

// The same rules for given texts; nullptr stands for an unset variable.
std::expected<ShellSettings, std::string> shell_settings_from(const char* port, const char* token);

}  // namespace brindlemoor::platform
