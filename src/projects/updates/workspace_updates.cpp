#include "projects/updates/workspace_updates.hpp"

#include <string>

#include <nlohmann/json.hpp>

#include "projects/updates/workspace_release.hpp"
#include "storage/preferences/load_runtime_preferences.hpp"
#include "storage/tables/workspace_store.hpp"
#include "support/text/time_text.hpp"
#include "support/text/utf8.hpp"
#include "terminals/sessions/terminal_service.hpp"
#include "terminals/sessions/transcripts.hpp"
#include "terminals/workspace/inactive_workspaces.hpp"
#include "workspaces/records/workspace_errors.hpp"
#include "workspaces/records/workspace_lookups.hpp"

namespace brindlemoor::projects {

namespace workspace_errors = workspaces::errors;
using storage::StorageResult;

namespace {

constexpr std::size_t max_workspace_name_bytes = 80;

// Changes the visible row only, so that a workspace hidden since it was
// looked up is not brought back, and nothing that changed meanwhile in its
// other columns is overwritten. False when no visible row had the id.
StorageResult<bool> update_visible_workspace(
    storage::DatabaseHandle& handle,
    StorageResult<std::int64_t> (*update)(storage::Connection&, std::string_view id, std::string_view value),
    std::string_view value, std::string_view id) {
  auto db = storage::lock_database(handle);
  if (!db) return std::unexpected(std::move(db.error()));
  auto changed = update(db->connection(), id, value);
  if (!changed) return std::unexpected(std::move(changed.error()));
  return *changed > 0;
}

StorageResult<bool> hide_workspace(storage::Connection& connection, const std::string& id) {
  auto hidden = storage::workspace_store::hide_visible(connection, id);
  if (!hidden) return std::unexpected(std::move(hidden.error()));
  if (*hidden == 0) return false;
  auto dropped = terminals::drop_workspace_transcripts(connection, id);
  if (!dropped) return std::unexpected(std::move(dropped.error()));
  return true;
}

}  // namespace

std::expected<workspaces::DesktopSnapshot, ipc::CommandError> rename_workspace(const core::ApplicationState& state,
                                                                               const RenameWorkspaceRequest& request) {
  const auto name = support::trim_white_space(request.name);
  if (name.empty() || name.size() > max_workspace_name_bytes) {
    return std::unexpected(workspace_errors::desktop_request_invalid());
  }
  if (auto workspace = workspaces::require_visible_workspace(*state.database, request.workspace_id); !workspace) {
    return std::unexpected(std::move(workspace.error()));
  }
  auto renamed =
      update_visible_workspace(*state.database, storage::workspace_store::rename_visible, name, request.workspace_id);
  if (!renamed) return std::unexpected(workspaces::workspace_storage_error(renamed.error()));
  if (!*renamed) return std::unexpected(workspace_errors::workspace_not_found());
  return workspaces::load_desktop_snapshot(state, request.workspace_id);
}

std::expected<workspaces::DesktopSnapshot, ipc::CommandError> remove_workspace(const core::ApplicationState& state,
                                                                               const ipc::WorkspaceIdRequest& request) {
  if (auto workspace = workspaces::require_visible_workspace(*state.database, request.id); !workspace) {
    return std::unexpected(std::move(workspace.error()));
  }
  auto hidden = storage::with_immediate_transaction(*state.database, [&](storage::Connection& connection) {
    return hide_workspace(connection, request.id);
  });
  if (!hidden) return std::unexpected(workspaces::workspace_storage_error(hidden.error()));
  if (!*hidden) return std::unexpected(workspace_errors::workspace_not_found());
  release_workspace_work(state, request.id);
  return workspaces::load_desktop_snapshot(state, std::nullopt);
}

std::expected<workspaces::DesktopSnapshot, ipc::CommandError> activate_workspace(
    const core::ApplicationState& state, const ipc::WorkspaceIdRequest& request) {
  if (auto workspace = workspaces::require_visible_workspace(*state.database, request.id); !workspace) {
    return std::unexpected(std::move(workspace.error()));
  }
  // One terminal operation from the stamp to the answer, shared with the
  // preference update, so that the two never decide about stopping at the same time.
  return terminals::as_terminal_operation(
      state, [&]() -> std::expected<workspaces::DesktopSnapshot, ipc::CommandError> {
        auto stamped = update_visible_workspace(*state.database, storage::workspace_store::mark_visible_opened,
                                                support::now_rfc3339(), request.id);
        if (!stamped) return std::unexpected(workspaces::workspace_storage_error(stamped.error()));
        if (!*stamped) return std::unexpected(workspace_errors::workspace_not_found());

        auto preferences = storage::load_runtime_preferences(*state.database);
        if (!preferences) return std::unexpected(workspaces::workspace_storage_error(preferences.error()));
        // Only an explicit false stops anything; the effective preferences always hold a boolean.
        const auto keep = preferences->find("keepInactiveWorkspacesRunning");
        if (keep != preferences->end() && keep->is_boolean() && !keep->get<bool>()) {
          terminals::stop_other_workspace_terminals(state, request.id);
        }
        return workspaces::load_desktop_snapshot(state, request.id);
      });
}

}  // namespace brindlemoor::projects
