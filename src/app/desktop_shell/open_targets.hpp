#pragma once
// Opening a local path or a web address with the system's handler. Both are
// tested before anything is opened: a bounded absolute path that exists, a
// bounded HTTP or HTTPS address without credentials.

#include "app/desktop_shell/shell_errors.hpp"
#include "ipc/command_binder.hpp"
#include "platform/desktop/system_opener.hpp"

#include <cstddef>
#include <optional>
#include <string_view>

namespace brindlemoor::app {

inline constexpr std::size_t max_open_path_bytes = 32'767;
inline constexpr std::size_t max_open_url_bytes = 4'096;

std::optional<ShellError> check_open_path(std::string_view path);
std::optional<ShellError> check_open_url(std::string_view url);

// The address as the opener receives it: as written, without the spaces
// around it that the URL parser skipped.
std::string_view url_for_opener(std::string_view url);

// Resolves the path's links and opens what it names.
ipc::CommandOutcome open_path_with_system_opener(platform::SystemOpener& opener, std::string_view path);
ipc::CommandOutcome open_url_with_system_opener(platform::SystemOpener& opener, std::string_view url);

}  // namespace brindlemoor::app
