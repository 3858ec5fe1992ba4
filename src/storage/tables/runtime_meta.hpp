#pragma once
// Small pieces of state kept as text under fixed keys in `runtime_meta`.

#include "storage/engine/database.hpp"

#include <optional>
#include <string>
#include <string_view>

namespace brindlemoor::storage {

namespace meta_keys {
inline constexpr std::string_view runtime_preferences = "runtime_preferences_v2";
inline constexpr std::string_view keep_inactive_workspaces_running = "keep_inactive_workspaces_running";
inline constexpr std::string_view project_order = "project_order";
inline constexpr std::string_view workspace_order = "workspace_order";
inline constexpr std::string_view background_runner_enabled = "background_runner_enabled";
inline constexpr std::string_view blackbox_last_cleanup_at = "blackbox_last_cleanup_at";
inline constexpr std::string_view dictation_shortcut = "dictation_shortcut_v1";
inline constexpr std::string_view dictation_pill_position = "dictation_pill_position_v1";
inline constexpr std::string_view terminal_grid_default = "terminal_grid_default_v1";
inline constexpr std::string_view workspace_tabs_checked = "workspace_tabs_checked_v1";
// Set by the triggers on `workspaces` when a row's tabs are written.
inline constexpr std::string_view workspace_tabs_written = "workspace_tabs_written_v1";
}  // namespace meta_keys

// None when the key was never written (the empty text is a value).
StorageResult<std::optional<std::string>> read_runtime_meta(DatabaseHandle& handle, std::string_view key);
StorageResult<std::optional<std::string>> read_runtime_meta(Connection& connection, std::string_view key);

// Stores the value under the key, replacing an existing one.
StorageResult<void> write_runtime_meta(DatabaseHandle& handle, std::string_view key, std::string_view value);
StorageResult<void> write_runtime_meta(Connection& connection, std::string_view key, std::string_view value);

}  // namespace brindlemoor::storage
