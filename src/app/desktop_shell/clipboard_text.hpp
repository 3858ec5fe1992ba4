#pragma once
// Text that the front end puts on the clipboard: at most 50,000 bytes, no NUL.

#include "app/desktop_shell/shell_errors.hpp"

#include <cstddef>
#include <optional>
#include <string_view>

namespace brindlemoor::app {

inline constexpr std::size_t max_clipboard_bytes = 50'000;

std::optional<ShellError> check_clipboard_text(std::string_view text);

}  // namespace brindlemoor::app
