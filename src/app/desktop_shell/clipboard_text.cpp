#include "app/desktop_shell/clipboard_text.hpp"

namespace brindlemoor::app {

std::optional<ShellError> check_clipboard_text(std::string_view text) {
  if (text.size() > max_clipboard_bytes) return shell_errors::clipboard_too_large;
  if (text.find('\0') != std::string_view::npos) return shell_errors::clipboard_has_nul;
  return std::nullopt;
}

}  // namespace brindlemoor::app
