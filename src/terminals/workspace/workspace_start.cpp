#include "terminals/workspace/workspace_start.hpp"

#include "support/random/uuid.hpp"
#include "terminals/launch/saved_terminal_launch.hpp"
#include "terminals/launch/terminal_broker.hpp"
#include "terminals/sessions/terminal_errors.hpp"
#include "terminals/sessions/terminal_service.hpp"
#include "terminals/sessions/terminal_start.hpp"
#include "workspaces/records/workspace_lookups.hpp"

#include <set>
#include <string>
#include <system_error>

namespace brindlemoor::terminals {
namespace {

void close_broker_sessions(const core::ApplicationState& state, const std::set<std::string>& ids) {
  for (const auto& id : ids) revoke_broker_root(state, id);
}

}  // namespace

bool has_other_terminal_of_same_kind(const std::vector<workspaces::WorkspaceTab>& tabs,
                                     const workspaces::TerminalProfile& entry) {
  for (const auto& tab : tabs) {
    const auto* terminals = std::get_if<workspaces::TerminalTab>(&tab.value);
    if (terminals == nullptr) continue;
    for (const auto& other : terminals->terminals) {
      if (other.id != entry.id && other.kind == entry.kind) return true;
    }
  }
  return false;
}

std::optional<std::filesystem::path> canonical_terminal_folder(const std::filesystem::path& folder) {
  std::error_code error;
  auto canonical = std::filesystem::canonical(folder, error);
  if (error || !std::filesystem::is_directory(canonical, error) || error) return std::nullopt;
  return canonical;
}

std::expected<WorkspaceTerminalState, ipc::CommandError> start_workspace_terminals(const core::ApplicationState& state,
                                                                                   std::string_view workspace_id) {
  if (!state.terminals || !state.database) return std::unexpected(terminal_operation_failed());
  return as_terminal_operation(state, [&]() -> std::expected<WorkspaceTerminalState, ipc::CommandError> {
    if (workspace_id.empty() || workspace_id.size() > max_workspace_id_bytes) {
      return std::unexpected(invalid_terminal_request());
    }
    // Whatever keeps the workspace from loading, to the front end it has no terminals.
    auto workspace = workspaces::load_workspace_summary(state, workspace_id);
    if (!workspace) return std::unexpected(terminal_not_found());
    // The launches below restore the latest output of the terminals they replace.
    visit_workspace_terminal_sessions(state, workspace_id);
    const auto folder = canonical_terminal_folder(workspace->path);
    if (!folder) return std::unexpected(invalid_terminal_request());

    std::vector<TerminalLaunchRequest> launches;
    std::set<std::string> browser_ids;
    for (const auto& tab : workspace->tabs) {
      const auto* terminals = std::get_if<workspaces::TerminalTab>(&tab.value);
      if (terminals == nullptr) continue;
      for (const auto& entry : terminals->terminals) {
        const bool same_kind = has_other_terminal_of_same_kind(workspace->tabs, entry);
        auto launch = prepare_saved_terminal_launch(state, workspace_id, terminals->id, entry, *folder, same_kind);
        if (!launch) return std::unexpected(launch.error());
        if (launch->uses_browser_tools) browser_ids.insert(entry.id);
        launches.push_back(std::move(launch->request));
      }
    }

    stop_workspace_sessions(state, workspace_id);
    if (!launches.empty() && browser_broker_available(state)) {
      for (const auto& id : browser_ids) {
        const auto uuid = support::parse_uuid(id);
        if (!uuid) return std::unexpected(invalid_terminal_request());
        if (!register_terminal_broker_root(state, *uuid, *folder)) {
          close_broker_sessions(state, browser_ids);
          return std::unexpected(terminal_operation_failed());
        }
      }
    }
    for (auto& launch : launches) {
      if (auto started = launch_terminal_with_session_discovery(state, std::move(launch)); !started) {
        stop_workspace_sessions(state, workspace_id);
        close_broker_sessions(state, browser_ids);
        return std::unexpected(started.error());
      }
    }
    return load_workspace_terminal_state(state, workspace_id);
  });
}

}  // namespace brindlemoor::terminals
