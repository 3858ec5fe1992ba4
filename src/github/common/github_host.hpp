#pragma once
// The one GitHub host the application talks to, and the addresses built on it.

#include <string_view>

namespace brindlemoor::github {

inline constexpr std::string_view github_host = "github.com";
inline constexpr std::string_view github_https_prefix = "https://github.com/";
inline constexpr std::string_view github_device_login_page = "https://github.com/login/device";

}  // namespace brindlemoor::github
