#include "terminals/workspace/inactive_workspaces.hpp"

#include "terminals/sessions/terminal_registry.hpp"
#include "terminals/workspace/workspace_terminal_state.hpp"

namespace brindlemoor::terminals {

void stop_other_workspace_terminals(const core::ApplicationState& state, std::optional<std::string_view> keep) {
  if (!state.terminals) return;
  for (const auto& workspace_id : list_running_workspace_ids(*state.terminals)) {
    if (keep && workspace_id == *keep) continue;
    stop_workspace_sessions(state, workspace_id);
  }
}

}  // namespace brindlemoor::terminals
