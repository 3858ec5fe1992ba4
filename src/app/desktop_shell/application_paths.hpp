#pragma once
// The application's own folders, and the first-run marker kept in its data
// folder. The folders follow the platform's known folders, never the
// BRINDLEMOOR_DATA_DIR override of the database's folder.

#include "ipc/command_binder.hpp"
#include "platform/desktop/desktop_services.hpp"

#include <expected>
#include <filesystem>
#include <string_view>

namespace brindlemoor::app {

// The generated configuration's application identifier.
inline constexpr std::string_view application_identifier = "com.brindlemoor.desktop";
inline constexpr std::string_view first_run_marker_name = "first-run-complete-v1";
inline constexpr std::string_view first_run_marker_content = "complete\n";

// The user data folder joined with the identifier; `pathUnavailable` when it
// cannot be resolved or is not absolute.
std::expected<std::filesystem::path, ipc::CommandError> application_data_folder(const platform::KnownFolders& folders);

// The user cache folder joined with the identifier (the `appCacheDir`
// answered below); `pathUnavailable` likewise.
std::expected<std::filesystem::path, ipc::CommandError> application_cache_folder(const platform::KnownFolders& folders);

// {"appDataDir","appConfigDir","appCacheDir","appLogDir","resourceDir","tempDir"}; creates nothing.
ipc::CommandOutcome application_paths(const platform::KnownFolders& folders);

// {"completed":<bool>}: whether the marker names a regular file (links followed).
ipc::CommandOutcome first_run_status(const platform::KnownFolders& folders);

// Writes the marker, then lets the main window be maximised and maximises it.
ipc::CommandOutcome complete_first_run(const platform::KnownFolders& folders, platform::DesktopWindows& windows);

}  // namespace brindlemoor::app
