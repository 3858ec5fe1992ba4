#pragma once
// Exporting a theme document that the front end put together: checked for
// its format and size, then written unchanged where the user chooses.

#include "app/desktop_shell/shell_errors.hpp"
#include "ipc/command_binder.hpp"
#include "platform/desktop/file_dialogs.hpp"

#include <cstddef>
#include <optional>
#include <string_view>

namespace brindlemoor::app {

inline constexpr std::size_t max_theme_bytes = 32'768;
inline constexpr std::size_t max_theme_name_chars = 60;

// The first failed test of the theme text, none when it may be exported.
std::optional<ShellError> check_theme_text(std::string_view text);

// Asks for the place in a save dialog and writes `text` there: true when
// written, false when the dialog was cancelled.
ipc::CommandOutcome export_theme(platform::FileDialogs& dialogs, std::string_view text);

}  // namespace brindlemoor::app
