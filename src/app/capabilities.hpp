#pragma once
// What the pages may call of the window shell's own built-in commands: the
// one capability "main-window" opens three event commands and five commands
// of the caller's own frameless window to the two windows, and nothing else.

#include "platform/window_shell/permissions.hpp"

#include <array>
#include <string_view>

namespace brindlemoor::app {

inline constexpr std::string_view main_window_capability = "main-window";

// In ascending order.
inline constexpr std::array<std::string_view, 8> granted_builtin_commands = {
    "plugin:event|emit_to",         "plugin:event|listen",           "plugin:event|unlisten",
    "plugin:window|close",          "plugin:window|is_maximized",    "plugin:window|minimize",
    "plugin:window|start_dragging", "plugin:window|toggle_maximize",
};

// Each granted command with one grant: local pages of the windows "dictation"
// and "main", no webview pattern.
platform::PermissionAuthority create_permission_authority();

}  // namespace brindlemoor::app
