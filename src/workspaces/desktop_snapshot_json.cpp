#include "workspaces/desktop_snapshot_json.hpp"

#include "support/json_objects.hpp"
#include "support/json_text_writer.hpp"
#include "workspaces/task_json.hpp"
#include "workspaces/workspace_errors.hpp"

#include <algorithm>
#include <type_traits>
#include <utility>

namespace brindlemoor::workspaces {

namespace {

template <class Json, class Items, class Write>
Json list(const Items& items, Write write) {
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
  out["teamRuns"] = list<Json>(
      s.team_runs, [](const teams::TeamRunSummary& run) { return Json(teams::serialize_team_run_summary(run)); });
  out["teamBoards"] = list<Json>(s.team_boards, write_team_board<Json>);
  out["teams"] =
      list<Json>(s.teams, [](const teams::TeamSummary& team) { return Json(teams::serialize_team_summary(team)); });
  out["tasks"] = list<Json>(s.tasks, write_agent_task<Json>);
  out["terminalProfiles"] = values<Json, S>(s.terminal_profiles);
  out["terminals"] = values<Json, S>(s.terminals);
  out["usageLimits"] = Json(take<S>(s.usage_limits));
  out["workspace"] = s.workspace ? write_workspace_summary<Json>(*s.workspace) : Json(nullptr);
  out["workspaces"] = list<Json>(s.workspaces, write_workspace_summary<Json>);
  return out;
}

// Each element as its own compact text, straight into the answer.
template <class Items, class Write>
void write_list(support::JsonTextWriter& out, const Items& items, Write write) {
  out.begin_array();
  for (const auto& item : items) write(item);
  out.end_array();
}

template <class Items>
void write_values(support::JsonTextWriter& out, const Items& items) {
  write_list(out, items, [&](const auto& item) { out.value(item); });
}

// A listed workspace's kept text when it was written from an equal summary.
void write_listed_summary(support::JsonTextWriter& out, const ListedWorkspaces& listed, std::size_t at,
                          const WorkspaceSummary& summary) {
  // The snapshot's own summaries are the listed ones themselves; only one
  // made otherwise needs comparing.
  if (at < listed.size() && (&listed[at]->summary == &summary || listed[at]->summary == summary))
    return out.raw(listed[at]->text);
  write_workspace_summary_text(out, summary);
}

}  // namespace

// The answer is written as text part by part, in the order of the sorted
// tree the other form builds, so that the bytes are that tree's dump; no
// tree of the whole snapshot is built only to be dumped.
std::string encode_desktop_snapshot(DesktopSnapshot snapshot) {
  using nlohmann::ordered_json;
  const DesktopSnapshot& s = snapshot;
  std::string text;
  text.reserve(std::size_t{16'384} + s.workspaces.size() * 1'024 + s.tasks.text().size());
  support::JsonTextWriter out(text);
  out.begin_object();
  out.key("agents");
  out.raw(s.agents.text());
  out.key("checks");
  write_values(out, s.checks);
  out.key("events");
  write_values(out, s.events);
  out.key("preferences");
  out.value(s.preferences);
  out.key("projects");
  write_list(out, s.projects, [&](const ProjectSummary& p) { out.value(write_project_summary<ordered_json>(p)); });
  out.key("resources");
  out.value(s.resources);
  out.key("runtime");
  out.value(s.runtime);
  out.key("runningWorkspaceIds");
  write_list(out, s.running_workspace_ids, [&](const std::string& id) { out.string(id); });
  out.key("teamRuns");
  write_list(out, s.team_runs,
             [&](const teams::TeamRunSummary& run) { out.value(teams::serialize_team_run_summary(run)); });
  out.key("teamBoards");
  write_list(out, s.team_boards,
             [&](const TeamBoardSnapshot& board) { out.value(write_team_board<ordered_json>(board)); });
  out.key("teams");
  write_list(out, s.teams, [&](const teams::TeamSummary& team) { out.value(teams::serialize_team_summary(team)); });
  out.key("tasks");
  out.raw(s.tasks.text());
  out.key("terminalProfiles");
  out.raw(s.terminal_profiles.text());
  out.key("terminals");
  write_values(out, s.terminals);
  out.key("usageLimits");
  out.value(s.usage_limits);
  out.key("workspace");
  if (s.workspace) {
    const auto same_id = std::find_if(s.listed.begin(), s.listed.end(),
                                      [&](const auto& listed) { return listed->summary.id == s.workspace->id; });
    write_listed_summary(out, s.listed, static_cast<std::size_t>(same_id - s.listed.begin()), *s.workspace);
  } else {
    out.null();
  }
  out.key("workspaces");
  out.begin_array();
  for (std::size_t i = 0; i < s.workspaces.size(); ++i) write_listed_summary(out, s.listed, i, s.workspaces[i]);
  out.end_array();
  out.end_object();
  return text;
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
