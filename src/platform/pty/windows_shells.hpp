#pragma once
// The Windows shells that terminal profiles name (the names are a stored
// format and stay), and the programs that stand in for them here.

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace brindlemoor::platform {

enum class WindowsShell { powershell, cmd, git_bash, wsl };

// A program name to look up, or an absolute path: PowerShell is "pwsh" when
// `installed` finds it, else the user's login shell (`login_shell` when it is
// an absolute path, else /bin/sh); Git Bash and WSL are "bash"; the command
// prompt is /bin/sh.
std::string shell_program_for(WindowsShell shell, const std::function<bool(std::string_view)>& installed,
                              const std::optional<std::string>& login_shell);

}  // namespace brindlemoor::platform
