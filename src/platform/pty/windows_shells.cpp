#include "platform/pty/windows_shells.hpp"

namespace brindlemoor::platform {

std::string shell_program_for(WindowsShell shell, const std::function<bool(std::string_view)>& installed,
                              const std::optional<std::string>& login_shell) {
  switch (shell) {
    case WindowsShell::powershell:
      if (installed("pwsh")) return "pwsh";
      if (login_shell && login_shell->starts_with('/')) return *login_shell;
      return "/bin/sh";
    case WindowsShell::git_bash:
    case WindowsShell::wsl:
      return "bash";
    case WindowsShell::cmd:
      break;
  }
  return "/bin/sh";
}

}  // namespace brindlemoor::platform
