#include "workspaces/desktop_snapshot_json.hpp"

#include "workspaces/task_json.hpp"

namespace brindlemoor::workspaces {

namespace {

template <class Json, class T, class Write>
Json list(const std::vector<T>& items, Write write) {
  Json out = Json::array();
  for (const auto& item : items) out.push_back(write(item));
  return out;
}

template <class Json, class Item>
Json values(const std::vector<Item>& items) {
  return list<Json>(items, [](const Item& item) { return Json(item); });
}

template <class Json>
Json write_desktop_snapshot(const DesktopSnapshot& s) {
  Json out = Json::object();
  out["agents"] = values<Json>(s.agents);
  out["checks"] = values<Json>(s.checks);
  out["events"] = values<Json>(s.events);
  out["preferences"] = Json(s.preferences);
  out["projects"] = list<Json>(s.projects, write_project_summary<Json>);
  out["resources"] = Json(s.resources);
  out["runtime"] = Json(s.runtime);
  out["runningWorkspaceIds"] = s.running_workspace_ids;
  out["teamRuns"] = list<Json>(s.team_runs, write_stored_team_run<Json>);
  out["teamBoards"] = list<Json>(s.team_boards, write_team_board<Json>);
  out["teams"] = list<Json>(s.teams, write_stored_team<Json>);
  out["tasks"] = list<Json>(s.tasks, write_agent_task<Json>);
  out["terminalProfiles"] = values<Json>(s.terminal_profiles);
  out["terminals"] = values<Json>(s.terminals);
  out["usageLimits"] = Json(s.usage_limits);
  out["workspace"] = s.workspace ? write_workspace_summary<Json>(*s.workspace) : Json(nullptr);
  out["workspaces"] = list<Json>(s.workspaces, write_workspace_summary<Json>);
  return out;
}

}  // namespace

std::string encode_desktop_snapshot(DesktopSnapshot snapshot) {
  const auto value = write_desktop_snapshot<nlohmann::ordered_json>(snapshot);
  return value.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

nlohmann::json serialize_state_snapshot(const DesktopSnapshot& snapshot) {
  return write_desktop_snapshot<nlohmann::json>(snapshot);
}

}  // namespace brindlemoor::workspaces
