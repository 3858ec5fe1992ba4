#pragma once
// The desktop shell's error vocabulary: six lower camel case codes, each
// with its fixed sentences. A shell error never carries the detail of the
// failure behind it.

#include "ipc/command_error.hpp"

#include <string_view>

namespace brindlemoor::app {

struct ShellError : ipc::FixedError {};

namespace shell_errors {
inline constexpr ShellError os_operation_failed{"osOperationFailed",
                                                "The requested desktop operation could not be completed."};
inline constexpr ShellError path_unavailable{"pathUnavailable", "The selected path is unavailable."};
inline constexpr ShellError theme_too_large{"invalidArgument", "The theme file is too large."};
inline constexpr ShellError theme_not_json{"invalidArgument", "The theme file must be valid JSON."};
inline constexpr ShellError theme_format_invalid{"invalidArgument", "The theme file format is invalid."};
inline constexpr ShellError clipboard_too_large{"invalidArgument", "Clipboard text exceeds the 50,000-byte limit."};
inline constexpr ShellError clipboard_has_nul{"invalidArgument",
                                              "Clipboard text contains an unsupported NUL character."};
inline constexpr ShellError save_title_invalid{"invalidArgument", "Save-dialog title is empty, unsafe, or too long."};
inline constexpr ShellError save_name_invalid{"invalidArgument", "The save-dialog default name is invalid."};
inline constexpr ShellError save_too_many_filters{"invalidArgument",
                                                  "Save-dialog filters exceed the eight-filter limit."};
inline constexpr ShellError save_filter_invalid{"invalidArgument", "Save-dialog filter metadata is invalid."};
inline constexpr ShellError save_extension_invalid{"invalidArgument",
                                                   "Save-dialog extensions contain unsupported characters."};
inline constexpr ShellError path_invalid{"invalidArgument", "The path is invalid or exceeds the 32,767-byte limit."};
inline constexpr ShellError path_not_absolute{"invalidArgument", "Only absolute paths can be opened."};
inline constexpr ShellError notification_title_invalid{"invalidArgument",
                                                       "Notification title is empty, unsafe, or too long."};
inline constexpr ShellError notification_body_invalid{"invalidArgument",
                                                      "Notification body is empty, unsafe, or too long."};
inline constexpr ShellError notification_ids_invalid{"invalidArgument",
                                                     "Notification navigation identifiers are invalid."};
inline constexpr ShellError url_unbounded{"unsafeUrl", "Only a bounded HTTP or HTTPS URL can be opened."};
inline constexpr ShellError url_scheme{"unsafeUrl", "Only HTTP and HTTPS URLs can be opened."};
inline constexpr ShellError url_credentials{"unsafeUrl",
                                            "URLs containing credentials or an invalid host cannot be opened."};
inline constexpr ShellError unsupported_navigation{
    "unsupportedNavigation", "Notifications may only navigate to Mission Control or a workspace."};
inline constexpr ShellError scale_out_of_bounds{"scaleOutOfBounds", "UI scale must be finite and between 0.9 and 1.5."};
}  // namespace shell_errors

// A shell error as the command answers it.
inline constexpr auto& new_desktop_error = ipc::to_command_error;

}  // namespace brindlemoor::app
