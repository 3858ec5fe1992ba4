#include "settings/commands.hpp"

#include "core/application_state.hpp"
#include "ipc/command_binder.hpp"
#include "settings/inactive_workspaces.hpp"
#include "storage/preferences/preferences_update.hpp"
#include "terminals/sessions/terminal_service.hpp"
#include "workspaces/commands.hpp"
#include "workspaces/records/workspace_errors.hpp"
#include "workspaces/snapshot/desktop_snapshot.hpp"

namespace brindlemoor::settings {
namespace {

using ipc::CommandOutcome;
using ipc::fail;
namespace errors = workspaces::errors;

CommandOutcome update_runtime_preferences(core::ApplicationState& state,
                                          const storage::PhaseTenRuntimePreferencesRequest& request) {
  auto preferences = storage::read_preferences_update(request);
  if (!preferences) return fail(errors::desktop_request_invalid());
  if (auto stored = storage::store_runtime_preferences(*state.database, *preferences); !stored) {
    if (stored.error().kind == storage::PreferencesStoreError::Kind::not_encoded) {
      return fail(errors::desktop_operation_failed());
    }
    return fail(workspaces::workspace_storage_error(stored.error().storage));
  }
  // On every such update, changed or not: the user may have started terminals since.
  if (!preferences->keep_inactive_workspaces_running) {
    // One terminal operation, as activation is, so that the two never decide
    // about stopping at the same time.
    if (auto stopped =
            terminals::as_terminal_operation(state, [&] { return stop_inactive_workspace_terminals(state); });
        !stopped) {
      return fail(workspaces::workspace_storage_error(stopped.error()));
    }
  }
  return workspaces::answer_snapshot(workspaces::load_desktop_snapshot(state, std::nullopt));
}

}  // namespace

void register_settings_commands(ipc::CommandTable& table) {
  ipc::CommandBinder bind(table, errors::desktop_operation_failed());
  bind("phase_ten_update_runtime_preferences", update_runtime_preferences);
}

}  // namespace brindlemoor::settings
