#include "workspaces/commands.hpp"

#include "core/application_state.hpp"
#include "ipc/command_binder.hpp"
#include "ipc/request_records.hpp"
#include "workspaces/records/workspace_errors.hpp"
#include "workspaces/snapshot/desktop_snapshot.hpp"
#include "workspaces/snapshot/desktop_snapshot_json.hpp"

namespace brindlemoor::workspaces {

ipc::CommandOutcome answer_snapshot(std::expected<DesktopSnapshot, ipc::CommandError> snapshot) {
  if (!snapshot) return ipc::fail(std::move(snapshot.error()));
  return ipc::JsonText{encode_desktop_snapshot(std::move(*snapshot))};
}

void register_workspaces_commands(ipc::CommandTable& table) {
  ipc::CommandBinder bind(table, errors::desktop_operation_failed());
  bind("phase_five_snapshot", [](core::ApplicationState& state, const ipc::EmptyRequest&) -> ipc::CommandOutcome {
    return answer_snapshot(load_desktop_snapshot(state, std::nullopt));
  });
}

}  // namespace brindlemoor::workspaces
