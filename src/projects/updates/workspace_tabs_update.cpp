#include "projects/updates/workspace_tabs_update.hpp"

#include <algorithm>

#include "projects/updates/tab_update_checks.hpp"
#include "terminals/sessions/session_rename.hpp"
#include "terminals/sessions/terminal_registry.hpp"
#include "terminals/workspace/tab_terminals.hpp"
#include "workspaces/records/stored_workspace.hpp"
#include "workspaces/records/workspace_errors.hpp"
#include "workspaces/records/workspace_lookups.hpp"

namespace brindlemoor::projects {

namespace {

using workspaces::TerminalNameSource;
using workspaces::TerminalProfile;
using workspaces::WorkspaceSummary;

bool has_running_terminals(const core::ApplicationState& state, const std::string& workspace_id) {
  if (!state.terminals) return false;
  const auto running = terminals::list_running_workspace_ids(*state.terminals);
  return std::ranges::find(running, workspace_id) != running.end();
}

template <class Visit>
void for_each_terminal(const WorkspaceSummary& summary, Visit visit) {
  for (const auto& tab : summary.tabs) {
    if (const auto* terminal_tab = std::get_if<workspaces::TerminalTab>(&tab.value)) {
      for (const auto& terminal : terminal_tab->terminals) visit(terminal);
    }
  }
}

const TerminalProfile* find_terminal(const WorkspaceSummary& summary, const std::string& id) {
  const TerminalProfile* found = nullptr;
  for_each_terminal(summary, [&](const TerminalProfile& terminal) {
    if (found == nullptr && terminal.id == id) found = &terminal;
  });
  return found;
}

// A name that follows the terminal's program is the session's own business.
void rename_sessions_named_by_user(const core::ApplicationState& state, const WorkspaceSummary& previous,
                                   const WorkspaceSummary& updated) {
  if (!state.terminals) return;
  for_each_terminal(updated, [&](const TerminalProfile& terminal) {
    if (terminal.name_source == TerminalNameSource::automatic) return;
    const auto* before = find_terminal(previous, terminal.id);
    if (before == nullptr || (before->name == terminal.name && before->name_source == terminal.name_source)) return;
    terminals::rename_terminal_session(*state.terminals, terminal.id, terminal.name);
  });
}

}  // namespace

std::expected<terminals::WorkspaceTerminalState, ipc::CommandError> update_workspace_tabs(
    const core::ApplicationState& state, const UpdateWorkspaceTabsRequest& request) {
  if (!is_valid_tabs_update(request)) return std::unexpected(workspaces::errors::desktop_request_invalid());
  auto previous = workspaces::load_workspace_summary(state, request.workspace_id);
  if (!previous) return std::unexpected(std::move(previous.error()));
  const bool running = has_running_terminals(state, request.workspace_id);

  WorkspaceSummary updated = *previous;
  updated.active_tab_id = request.active_tab_id;
  updated.tabs = request.tabs;
  if (request.pane_layout) updated.pane_layout = request.pane_layout;
  if (auto stored = workspaces::store_workspace_summary(*state.database, updated); !stored) {
    return std::unexpected(std::move(stored.error()));
  }

  if (auto followed = terminals::reconcile_workspace_tab_terminals(state, updated, running); !followed) {
    // Row and terminals go back to describing the arrangement before.
    if (auto restored = workspaces::store_workspace_summary(*state.database, *previous); !restored) {
      return std::unexpected(std::move(restored.error()));
    }
    static_cast<void>(terminals::reconcile_workspace_tab_terminals(state, *previous, running));
    return std::unexpected(std::move(followed.error()));
  }

  rename_sessions_named_by_user(state, *previous, updated);
  return terminals::load_workspace_terminal_state(state, request.workspace_id);
}

}  // namespace brindlemoor::projects
