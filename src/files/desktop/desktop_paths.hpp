#pragma once
// Where a desktop file command may act: a root folder (a workspace's, a
// run's worktree) in canonical form, held open, and the places below it. A target is checked by its
// canonical path and then reached again from the held folder, one component
// at a time and never through a link, so a link planted after the check
// cannot redirect the write.

#include "files/desktop/desktop_file_errors.hpp"
#include "platform/process/unique_fd.hpp"
#include "storage/engine/database.hpp"

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

namespace brindlemoor::files {

template <class T>
using DesktopFileResult = std::expected<T, DesktopFileError>;

// The folder of a visible workspace as stored. A storage failure is
// FILE_OPERATION_FAILED; a missing or hidden workspace, or one without a
// folder, PATH_UNAVAILABLE.
DesktopFileResult<std::filesystem::path> resolve_desktop_workspace_folder(storage::DatabaseHandle& database,
                                                                          std::string_view workspace_id);

struct DesktopRoot {
  std::filesystem::path path;  // canonical
  platform::UniqueFd folder;   // O_PATH descriptor of that folder
};

// INVALID_WORKSPACE_PATH for a folder path that is not absolute;
// PATH_UNAVAILABLE when it cannot be resolved or is not a folder.
DesktopFileResult<DesktopRoot> resolve_desktop_root(const std::filesystem::path& folder);

// `\` reads as `/`; refused (INVALID_WORKSPACE_PATH): more than 4096 bytes, an
// empty path unless allowed, a NUL, a leading `/`, a drive letter with a
// separator, a `..` segment, an empty segment. Gives the `/` form.
DesktopFileResult<std::string> normalize_desktop_relative_path(std::string_view text, bool allow_empty);

// Whether `path` is `root` or lies below it, compared component by component.
bool is_within_desktop_root(const std::filesystem::path& root, const std::filesystem::path& path);

// The canonical form of an existing chosen path inside the root: a path
// gone meanwhile is PATH_UNAVAILABLE, another failure FILE_OPERATION_FAILED,
// a place outside WORKSPACE_PATH_ESCAPE.
DesktopFileResult<std::filesystem::path> resolve_desktop_target(const std::filesystem::path& root,
                                                                const std::filesystem::path& chosen);

// The last file-name component of the suggested path read as a Windows path
// (both slashes separate; trailing separators and "." components are
// skipped), or `fallback` when there is none: empty, only a drive, share or
// root, or ending in "..".
std::string default_save_file_name(std::string_view suggested_path, std::string_view fallback);

// Opens `relative` (a path of real folders and a file name, as a canonical
// target gives it) below the held root for writing, creating the file when
// it is missing; a link or a folder anywhere on the way fails. The file is
// not cut yet.
DesktopFileResult<platform::UniqueFd> open_file_below_root(const DesktopRoot& root,
                                                           const std::filesystem::path& relative);

}  // namespace brindlemoor::files
