#pragma once
// The editor's bridges to the desktop: saving a text under a name the user
// picks inside the workspace, showing the workspace folder in the file
// manager, and the terminal's clipboard writes.

#include "app/desktop_shell/desktop_file_requests.hpp"
#include "core/application_state.hpp"
#include "ipc/command_binder.hpp"
#include "platform/desktop/clipboard.hpp"
#include "platform/desktop/file_dialogs.hpp"
#include "platform/desktop/system_opener.hpp"

#include <cstddef>
#include <string_view>

namespace brindlemoor::app {

using core::ApplicationState;

inline constexpr std::size_t max_save_as_bytes = 8'388'608;
inline constexpr std::size_t max_terminal_clipboard_bytes = 65'536;
inline constexpr std::string_view default_save_as_name = "brindlemoor-file.txt";

// The written file as {content, encoding, kind, mediaType, modifiedAt, name,
// relativePath, size}, or null when the dialog was cancelled.
ipc::CommandOutcome save_workspace_file_as(ApplicationState& state, platform::FileDialogs& dialogs,
                                           const SaveWorkspaceFileAsRequest& request);

ipc::CommandOutcome show_workspace_in_explorer(ApplicationState& state, platform::SystemOpener& opener,
                                               std::string_view workspace_id);

// Only while the terminal setting `osc52ClipboardWrite` is on.
ipc::CommandOutcome write_terminal_clipboard(ApplicationState& state, platform::Clipboard& clipboard,
                                             std::string_view text);

void register_desktop_file_commands(ipc::CommandTable& table);

}  // namespace brindlemoor::app
