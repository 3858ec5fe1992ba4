#pragma once
// The front end's save dialog and folder picker: the request is tested
// before any dialog opens, and the user's choice is answered as the text of
// an absolute path or as null.

#include "app/desktop_shell/shell_errors.hpp"
#include "app/desktop_shell/shell_requests.hpp"
#include "ipc/command_binder.hpp"
#include "platform/desktop/file_dialogs.hpp"

#include <optional>

namespace brindlemoor::app {

// The first failed test, in the order title, default name, filter count,
// then each filter's name and extensions.
std::optional<ShellError> check_save_dialog_request(const SaveDialogRequest& request);

ipc::CommandOutcome show_save_dialog(platform::FileDialogs& dialogs, const SaveDialogRequest& request);
ipc::CommandOutcome show_folder_dialog(platform::FileDialogs& dialogs);

// Shows a save dialog and gives the chosen location as a local path; none
// when the user cancelled or chose a place that is not a local file.
std::expected<std::optional<std::filesystem::path>, platform::DesktopError> choose_save_path(
    platform::FileDialogs& dialogs, const platform::SaveDialogOptions& options);

// The workspace save-as dialog: a fixed title, the caller's starting folder
// and proposed name, no filters. The choice comes back as a path, unjudged.
std::expected<std::optional<std::filesystem::path>, platform::DesktopError> show_workspace_file_save_as_dialog(
    platform::FileDialogs& dialogs, const std::filesystem::path& folder, const std::string& file_name);

}  // namespace brindlemoor::app
