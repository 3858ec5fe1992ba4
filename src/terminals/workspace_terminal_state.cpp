#include "terminals/workspace_terminal_state.hpp"

#include "terminals/terminal_broker.hpp"
#include "terminals/terminal_errors.hpp"
#include "terminals/terminal_registry.hpp"
#include "terminals/transcripts.hpp"
#include "workspaces/desktop_snapshot.hpp"

namespace brindlemoor::terminals {

std::expected<WorkspaceTerminalState, ipc::CommandError> load_workspace_terminal_state(
    const core::ApplicationState& state, std::string_view workspace_id) {
  auto snapshot = workspaces::load_desktop_snapshot(state, workspace_id);
  if (!snapshot) return std::unexpected(terminal_operation_failed());
  return WorkspaceTerminalState{.event = std::nullopt,
                                .resources = std::move(snapshot->resources),
                                .running_workspace_ids = std::move(snapshot->running_workspace_ids),
                                .terminals = std::move(snapshot->terminals),
                                .workspace = std::move(snapshot->workspace),
                                .workspaces = std::move(snapshot->workspaces)};
}

std::string serialize_terminal_update(const WorkspaceTerminalState& update) {
  using Json = nlohmann::ordered_json;
  Json out = Json::object();
  out["event"] = update.event ? Json(*update.event) : Json(nullptr);
  out["resources"] = Json(update.resources);
  out["runningWorkspaceIds"] = update.running_workspace_ids;
  Json terminals = Json::array();
  for (const auto& terminal : update.terminals) terminals.push_back(Json(terminal));
  out["terminals"] = std::move(terminals);
  out["workspace"] = update.workspace ? workspaces::write_workspace_summary<Json>(*update.workspace) : Json(nullptr);
  Json listed = Json::array();
  for (const auto& workspace : update.workspaces)
    listed.push_back(workspaces::write_workspace_summary<Json>(workspace));
  out["workspaces"] = std::move(listed);
  return out.dump(-1, ' ', false, Json::error_handler_t::replace);
}

void visit_workspace_terminal_sessions(const core::ApplicationState& state, std::string_view workspace_key) {
  if (!state.terminals) return;
  for (const auto& snapshot : list_terminal_snapshots(*state.terminals)) {
    if (snapshot.workspace_id == workspace_key) save_terminal_transcript(state, snapshot);
  }
}

void stop_workspace_sessions(const core::ApplicationState& state, std::string_view workspace_key) {
  if (!state.terminals) return;
  visit_workspace_terminal_sessions(state, workspace_key);
  // Their browsers close while the terminals still stand.
  for (const auto& snapshot : list_terminal_snapshots(*state.terminals)) {
    if (snapshot.workspace_id == workspace_key) revoke_broker_root(state, snapshot.id);
  }
  stop_workspace_terminals(*state.terminals, workspace_key);
}

}  // namespace brindlemoor::terminals
