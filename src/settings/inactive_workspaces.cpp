#include "settings/inactive_workspaces.hpp"

#include "terminals/workspace/inactive_workspaces.hpp"
#include "workspaces/snapshot/desktop_snapshot.hpp"

namespace brindlemoor::settings {

storage::StorageResult<void> stop_inactive_workspace_terminals(const core::ApplicationState& state) {
  auto visible = workspaces::list_visible_workspaces(*state.database);
  if (!visible) return std::unexpected(std::move(visible.error()));
  const auto active = workspaces::last_opened_workspace_id(*visible);
  terminals::stop_other_workspace_terminals(state, active ? std::optional<std::string_view>(*active) : std::nullopt);
  return {};
}

}  // namespace brindlemoor::settings
