#pragma once
// How a location that a dialog reports becomes a path, and a path becomes
// the text the front end receives.

#include "app/desktop_shell/shell_errors.hpp"
#include "platform/desktop/file_dialogs.hpp"

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace brindlemoor::app {

// The text of an absolute path (bytes that are not UTF-8 become U+FFFD);
// `pathUnavailable` for a path that is not absolute.
std::expected<std::string, ipc::CommandError> absolute_path_text(const std::filesystem::path& path);

// The local path of a file URL ("file:" with no host or "localhost"); none
// for any other URL.
std::optional<std::filesystem::path> file_url_path(std::string_view url);

// The chosen location as a local path: a path as it is, a URL when it names
// a local file; none otherwise.
std::optional<std::filesystem::path> local_path_of(const platform::DialogChoice& choice);

// The answer of a dialog: the text of an absolute local path, else none
// (cancelled, not local, not absolute).
std::optional<std::string> dialog_choice_to_path_text(const std::optional<platform::DialogChoice>& choice);

}  // namespace brindlemoor::app
