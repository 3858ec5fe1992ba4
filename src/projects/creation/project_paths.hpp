#pragma once
// Folder paths as project and workspace creation judge and store them.

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace brindlemoor::projects {

// The text under which a folder is stored and compared: lossy UTF-8, without
// the Windows extended-length prefix ("\\?\UNC\" becomes "\\", a leading
// "\\?\" is dropped); any other path unchanged.
std::string display_path(const std::filesystem::path& path);

// The canonical form (links resolved) of an existing path, or none.
std::optional<std::filesystem::path> canonical_path(const std::filesystem::path& path);

// The canonical form of an existing directory, or none (missing, unreadable,
// or not a directory once links are followed).
std::optional<std::filesystem::path> canonical_directory(const std::filesystem::path& path);

// Whether anything, a dangling link included, stands at `path`.
bool path_is_taken(const std::filesystem::path& path);

// Lines of a command's output: each ends after its line feed, and a final
// line without one counts too; "" has 0, "\n" has 1, "a\nb" and "a\nb\n" have 2.
std::size_t count_lines(std::string_view text);

}  // namespace brindlemoor::projects
