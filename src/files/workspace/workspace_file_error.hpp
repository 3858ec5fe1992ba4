#pragma once
// The failures of every file operation inside a workspace: a stable code and
// a fixed sentence, answered unchanged as the command's error.

#include "ipc/command_error.hpp"

#include <string_view>
#include <system_error>

namespace brindlemoor::files {

struct WorkspaceFileError : ipc::FixedError {};
using ipc::to_command_error;

namespace file_errors {
inline constexpr WorkspaceFileError invalid_path{"INVALID_WORKSPACE_PATH",
                                                 "Workspace file paths must stay inside the selected workspace."};
inline constexpr WorkspaceFileError path_escape{"WORKSPACE_PATH_ESCAPE",
                                                "Linked files outside the workspace cannot be opened."};
inline constexpr WorkspaceFileError not_found{"FILE_NOT_FOUND", "The requested workspace file was not found."};
inline constexpr WorkspaceFileError io{"WORKSPACE_FILE_IO", "The workspace file operation could not be completed."};
inline constexpr WorkspaceFileError not_regular{"WORKSPACE_FILE_NOT_REGULAR",
                                                "Only regular files can be opened in the editor."};
inline constexpr WorkspaceFileError too_large{"WORKSPACE_FILE_TOO_LARGE", "This file is too large to open."};
inline constexpr WorkspaceFileError stale{"WORKSPACE_FILE_STALE", "This file changed on disk after it was opened."};
}  // namespace file_errors

// A missing file or folder is FILE_NOT_FOUND; every other system failure is
// WORKSPACE_FILE_IO. The system's own text is dropped: it may name paths.
WorkspaceFileError workspace_file_error_from_io(std::error_code error);
WorkspaceFileError workspace_file_error_from_errno(int error_number);

}  // namespace brindlemoor::files
