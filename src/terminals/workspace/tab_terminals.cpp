#include "terminals/workspace/tab_terminals.hpp"

#include "support/random/uuid.hpp"
#include "terminals/launch/profile_launch.hpp"
#include "terminals/launch/saved_terminal_launch.hpp"
#include "terminals/launch/terminal_broker.hpp"
#include "terminals/sessions/terminal_errors.hpp"
#include "terminals/sessions/terminal_registry.hpp"
#include "terminals/sessions/terminal_service.hpp"
#include "terminals/sessions/terminal_start.hpp"
#include "terminals/sessions/transcripts.hpp"
#include "terminals/workspace/workspace_start.hpp"

#include <algorithm>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace brindlemoor::terminals {
namespace {

std::set<std::string> saved_terminal_ids(const workspaces::WorkspaceSummary& workspace) {
  std::set<std::string> ids;
  for (const auto& tab : workspace.tabs) {
    if (const auto* terminals = std::get_if<workspaces::TerminalTab>(&tab.value)) {
      for (const auto& entry : terminals->terminals) ids.insert(entry.id);
    }
  }
  return ids;
}

const TerminalSnapshot* find_session(const std::vector<TerminalSnapshot>& sessions, const std::string& id) {
  const auto found = std::ranges::find(sessions, id, &TerminalSnapshot::id);
  return found == sessions.end() ? nullptr : &*found;
}

std::expected<void, ipc::CommandError> start_entry(const core::ApplicationState& state,
                                                   const workspaces::WorkspaceSummary& workspace,
                                                   const std::string& tab_id, const workspaces::TerminalProfile& entry,
                                                   const std::filesystem::path& folder) {
  const bool same_kind = has_other_terminal_of_same_kind(workspace.tabs, entry);
  auto launch = prepare_saved_terminal_launch(state, workspace.id, tab_id, entry, folder, same_kind);
  if (!launch) return std::unexpected(launch.error());
  if (launch->uses_browser_tools) {
    const auto uuid = support::parse_uuid(entry.id);
    if (!uuid) return std::unexpected(invalid_terminal_request());
    if (!browser_broker_available(state) || !register_terminal_broker_root(state, *uuid, folder)) {
      return std::unexpected(terminal_operation_failed());
    }
  }
  if (auto started = launch_terminal_with_session_discovery(state, std::move(launch->request)); !started) {
    revoke_broker_root(state, entry.id);
    return std::unexpected(started.error());
  }
  return {};
}

}  // namespace

bool session_matches_entry(const TerminalSnapshot& session, std::string_view workspace_id, std::string_view tab_id,
                           const workspaces::TerminalProfile& entry) {
  return session.workspace_id == workspace_id && session.tab_id == tab_id &&
         session.kind == profile_kind_id(entry.kind) && session.profile_id == saved_terminal_profile_id(entry) &&
         session.effort == entry.effort && session.model == entry.model &&
         session.permission_mode == permission_mode_text(entry.permission_mode);
}

std::expected<void, ipc::CommandError> reconcile_workspace_tab_terminals(const core::ApplicationState& state,
                                                                         const workspaces::WorkspaceSummary& workspace,
                                                                         bool running) {
  if (!state.terminals) return std::unexpected(terminal_operation_failed());
  return as_terminal_operation(state, [&]() -> std::expected<void, ipc::CommandError> {
    if (!running) return {};
    const auto folder = canonical_terminal_folder(workspace.path);
    if (!folder) return std::unexpected(invalid_terminal_request());

    auto& registry = *state.terminals;
    std::vector<TerminalSnapshot> sessions;
    for (auto& snapshot : list_terminal_snapshots(registry)) {
      if (snapshot.workspace_id == workspace.id) sessions.push_back(std::move(snapshot));
    }
    const auto saved = saved_terminal_ids(workspace);
    // An entry removed from the layout takes its terminal and its output with it.
    for (const auto& session : sessions) {
      if (saved.contains(session.id)) continue;
      revoke_broker_root(state, session.id);
      remove_terminal_session(registry, session.id);
    }

    for (const auto& tab : workspace.tabs) {
      const auto* terminals = std::get_if<workspaces::TerminalTab>(&tab.value);
      if (terminals == nullptr) continue;
      for (const auto& entry : terminals->terminals) {
        if (const auto* session = find_session(sessions, entry.id)) {
          if (session_matches_entry(*session, workspace.id, terminals->id, entry)) continue;
          save_terminal_transcript(state, *session);
          revoke_broker_root(state, entry.id);
          remove_terminal_session(registry, entry.id);
        }
        if (auto started = start_entry(state, workspace, terminals->id, entry, *folder); !started) return started;
      }
    }
    return {};
  });
}

}  // namespace brindlemoor::terminals
