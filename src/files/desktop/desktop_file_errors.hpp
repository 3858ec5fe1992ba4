#pragma once
// The failures of the desktop file commands (save-as, the black box export,
// show in the file manager, terminal clipboard, the run folder listings):
// fixed codes, each with one sentence.

#include "ipc/command_error.hpp"

#include <string_view>

namespace brindlemoor::files {

struct DesktopFileError : ipc::FixedError {};
using ipc::to_command_error;

namespace desktop_file_errors {
inline constexpr DesktopFileError operation_failed{"FILE_OPERATION_FAILED",
                                                   "The desktop file operation could not be completed."};
inline constexpr DesktopFileError path_unavailable{"PATH_UNAVAILABLE", "The selected path is unavailable."};
inline constexpr DesktopFileError invalid_path{"INVALID_WORKSPACE_PATH",
                                               "The requested path must stay inside the selected root."};
inline constexpr DesktopFileError path_escape{"WORKSPACE_PATH_ESCAPE",
                                              "The selected path is outside the allowed workspace."};
inline constexpr DesktopFileError invalid_argument{"INVALID_ARGUMENT", "The desktop file request is invalid."};
inline constexpr DesktopFileError payload_too_large{"PAYLOAD_TOO_LARGE",
                                                    "The requested payload exceeds the desktop size limit."};
}  // namespace desktop_file_errors

}  // namespace brindlemoor::files
