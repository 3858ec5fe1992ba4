#pragma once
// The zoom factor a window's page asks for: finite, 0.9 to 1.5 inclusive.

#include "app/desktop_shell/shell_errors.hpp"

#include <optional>

namespace brindlemoor::app {

inline constexpr double min_ui_scale = 0.9;
inline constexpr double max_ui_scale = 1.5;

std::optional<ShellError> check_ui_scale(double factor);

}  // namespace brindlemoor::app
