#include "workspaces/desktop_snapshot_json.hpp"

#include "support/json_objects.hpp"
#include "workspaces/task_json.hpp"
#include "workspaces/workspace_errors.hpp"

#include <type_traits>
#include <utility>

namespace brindlemoor::workspaces {

namespace {

template <class Json, class T, class Write>
Json list(const std::vector<T>& items, Write write) {
  Json out = Json::array();
  for (const auto& item : items) out.push_back(write(item));
  return out;
}

// The JSON values of an owned snapshot are moved into the answer; a
// borrowed one's are copied.
template <class Snapshot, class T>
decltype(auto) take(T& member) {
  if constexpr (std::is_lvalue_reference_v<Snapshot>) {
    return std::as_const(member);
  } else {
    return std::move(member);
  }
}

template <class Json, class Snapshot, class Items>
Json values(Items& items) {
  Json out = Json::array();
  for (auto& item : items) out.push_back(Json(take<Snapshot>(item)));
  return out;
}

template <class Json, class Snapshot>
Json write_desktop_snapshot(Snapshot&& s) {
  using S = Snapshot;
  Json out = support::json_object_with_room<Json>(17);
  out["agents"] = values<Json, S>(s.agents);
  out["checks"] = values<Json, S>(s.checks);
  out["events"] = values<Json, S>(s.events);
  out["preferences"] = Json(take<S>(s.preferences));
  out["projects"] = list<Json>(s.projects, write_project_summary<Json>);
  out["resources"] = Json(take<S>(s.resources));
  out["runtime"] = Json(take<S>(s.runtime));
  out["runningWorkspaceIds"] = s.running_workspace_ids;
  out["teamRuns"] =
      list<Json>(s.team_runs, [](const teams::TeamRunSummary& run) { return Json(teams::serialize_team_run_summary(run)); });
  out["teamBoards"] = list<Json>(s.team_boards, write_team_board<Json>);
  out["teams"] = list<Json>(s.teams, [](const teams::TeamSummary& team) { return Json(teams::serialize_team_summary(team)); });
  out["tasks"] = list<Json>(s.tasks, write_agent_task<Json>);
  out["terminalProfiles"] = values<Json, S>(s.terminal_profiles);
  out["terminals"] = values<Json, S>(s.terminals);
  out["usageLimits"] = Json(take<S>(s.usage_limits));
  out["workspace"] = s.workspace ? write_workspace_summary<Json>(*s.workspace) : Json(nullptr);
  out["workspaces"] = list<Json>(s.workspaces, write_workspace_summary<Json>);
  return out;
}

}  // namespace

std::string encode_desktop_snapshot(DesktopSnapshot snapshot) {
  const auto value = write_desktop_snapshot<nlohmann::ordered_json>(std::move(snapshot));
  return value.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

nlohmann::json serialize_state_snapshot(const DesktopSnapshot& snapshot) {
  return write_desktop_snapshot<nlohmann::json>(snapshot);
}

std::expected<nlohmann::json, ipc::CommandError> load_desktop_state_snapshot_json(const core::ApplicationState& state) {
  auto snapshot = load_desktop_snapshot(state, std::nullopt);
  if (!snapshot) return std::unexpected(std::move(snapshot.error()));
  try {
    return serialize_state_snapshot(*snapshot);
  } catch (const nlohmann::json::exception&) {
    return std::unexpected(errors::desktop_operation_failed());
  }
}

}  // namespace brindlemoor::workspaces
