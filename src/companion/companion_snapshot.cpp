#include "companion/companion_snapshot.hpp"

#include "companion/companion_fields.hpp"
#include "companion/companion_projections.hpp"
#include "companion/companion_task_activity.hpp"
#include "platform/desktop/computer_name.hpp"
#include "support/time_text.hpp"
#include "support/utf8.hpp"

#include <algorithm>
#include <array>
#include <map>
#include <set>

namespace brindlemoor::companion {
namespace {

constexpr std::size_t board_body_chars = 600;
constexpr std::size_t board_labels = 12;

constexpr std::array<std::string_view, 3> active_run_statuses = {"queued", "preparing", "running"};
constexpr std::array<std::string_view, 9> active_team_run_statuses = {
    "planning",        "executing",         "integrating",    "synthesizing", "verifying",
    "awaiting-review", "awaiting-approval", "ready-to-apply", "blocked"};
constexpr std::array<std::string_view, 2> waiting_team_run_statuses = {"awaiting-review", "awaiting-approval"};

template <std::size_t N>
bool status_in(const nlohmann::json& value, const std::array<std::string_view, N>& statuses) {
  const auto status = json_string_field(value, "status");
  return status && std::ranges::find(statuses, *status) != statuses.end();
}

std::set<std::string> running_workspace_keys(const nlohmann::json& desktop) {
  std::set<std::string> keys;
  for (const auto& key : json_array_items(desktop, "runningWorkspaceIds"))
    if (key.is_string()) keys.insert(key.get<std::string>());
  return keys;
}

nlohmann::json summary_counts(const nlohmann::json& desktop, std::size_t running_workspaces) {
  std::int64_t active = 0, waiting = 0;
  for (const auto& task : json_array_items(desktop, "tasks")) {
    for (const auto& run : json_array_items(task, "runs")) {
      if (status_in(run, active_run_statuses)) ++active;
      if (json_flag(run, "needsInput")) ++waiting;
    }
  }
  for (const auto& team_run : json_array_items(desktop, "teamRuns")) {
    if (status_in(team_run, active_team_run_statuses)) ++active;
    if (status_in(team_run, waiting_team_run_statuses)) ++waiting;
  }
  return {{"activeRuns", active},
          {"needsInput", waiting},
          {"runningWorkspaces", static_cast<std::int64_t>(running_workspaces)}};
}

nlohmann::json board_item(const nlohmann::json& item) {
  auto labels = json_string_list(item, "labels");
  if (labels.size() > board_labels) labels.erase(labels.begin() + board_labels, labels.end());
  const auto body = clean_display_text(json_text_or_empty(item, "body"));
  return {{"assignee", json_field_or_null(item, "assignee")},
          {"body", std::string(support::cut_at_char_count(body, board_body_chars))},
          {"column", json_text_or_empty(item, "column")},
          {"id", json_text_or_empty(item, "id")},
          {"issueNumber", json_field_or_null(item, "issueNumber")},
          {"labels", std::move(labels)},
          {"pendingSync", json_flag(item, "pendingSync")},
          {"runId", json_field_or_null(item, "runId")},
          {"source", json_text_or_empty(item, "source")},
          {"title", json_text_or_empty(item, "title")}};
}

nlohmann::json board_entry(const nlohmann::json& board) {
  auto items = nlohmann::json::array();
  for (const auto& item : json_array_items(board, "items")) items.push_back(board_item(item));
  return {{"error", json_field_or_null(board, "error")},
          {"items", std::move(items)},
          {"lastSyncedAt", json_field_or_null(board, "lastSyncedAt")},
          {"syncing", json_flag(board, "syncing")},
          {"teamId", json_text_or_empty(board, "teamId")}};
}

std::string team_workspace_name(const nlohmann::json& desktop, const std::string& workspace_id) {
  for (const auto& workspace : json_array_items(desktop, "workspaces")) {
    if (json_string_field(workspace, "id") != workspace_id) continue;
    return json_string_field(workspace, "name").value_or(std::string(removed_workspace_text));
  }
  return std::string(removed_workspace_text);
}

nlohmann::json team_entry(const nlohmann::json& desktop, const nlohmann::json& team) {
  auto members = nlohmann::json::array();
  for (const auto& member : json_array_items(team, "members")) members.push_back(companion_team_member(member));
  const auto* github = json_member(team, "github");
  auto github_project = github == nullptr || github->is_null()
                            ? nlohmann::json()
                            : nlohmann::json{{"repository", json_text_or_empty(*github, "repository")},
                                             {"title", json_text_or_empty(*github, "projectTitle")}};
  const auto* policy = json_member(team, "policy");
  const nlohmann::json no_policy;
  const auto& rules = policy == nullptr ? no_policy : *policy;
  const auto workspace_id = json_text_or_empty(team, "workspaceId");
  return {{"description", json_text_or_empty(team, "description")},
          {"githubProject", std::move(github_project)},
          {"id", json_text_or_empty(team, "id")},
          {"members", std::move(members)},
          {"name", json_text_or_empty(team, "name")},
          {"policy",
           {{"autoDispatchValidPlans", json_flag(rules, "autoDispatchValidPlans")},
            {"maxConcurrentWorkers", json_integer_field(rules, "maxConcurrentWorkers").value_or(0)}}},
          {"workspaceId", workspace_id},
          {"workspaceName", team_workspace_name(desktop, workspace_id)}};
}

nlohmann::json task_run(const nlohmann::json& run) {
  const auto* verification = json_member(run, "verification");
  const auto status = verification == nullptr ? std::nullopt : json_string_field(*verification, "status");
  return {{"agent", json_text_or_empty(run, "agent")},
          {"id", json_text_or_empty(run, "id")},
          {"model", json_field_or_null(run, "model")},
          {"needsInput", json_flag(run, "needsInput")},
          {"status", json_text_or_empty(run, "status")},
          {"verificationStatus", status ? nlohmann::json(*status) : nlohmann::json()}};
}

nlohmann::json task_entry(const nlohmann::json& desktop, const nlohmann::json& task,
                          const std::map<std::string, std::string>& workspace_names) {
  const auto activity = classify_companion_task(desktop, task);
  auto runs = nlohmann::json::array();
  for (const auto& run : json_array_items(task, "runs")) runs.push_back(task_run(run));
  const auto workspace_id = json_text_or_empty(task, "workspaceId");
  const auto name = workspace_names.find(workspace_id);
  return {{"activityKind", activity.activity_kind},
          {"id", json_text_or_empty(task, "id")},
          {"runs", std::move(runs)},
          {"status", json_text_or_empty(task, "status")},
          {"teamName", activity.team_name ? nlohmann::json(*activity.team_name) : nlohmann::json()},
          {"title", activity.title},
          {"updatedAt", json_text_or_empty(task, "updatedAt")},
          {"workspaceId", workspace_id},
          {"workspaceName", name == workspace_names.end() ? std::string(removed_workspace_text) : name->second}};
}

nlohmann::json workspace_entry(const nlohmann::json& workspace, const nlohmann::json& terminals,
                               const std::set<std::string>& running) {
  const auto id = json_string_field(workspace, "id");
  auto shown = nlohmann::json::array();
  if (id) {
    for (const auto& terminal : terminals)
      if (terminal["workspaceId"] == *id) shown.push_back(terminal);
  }
  return {{"branch", json_text_or_empty(workspace, "branch")},
          {"dirtyFiles", json_integer_field(workspace, "dirtyFiles").value_or(0)},
          {"id", id.value_or(std::string())},
          {"isGitRepository", json_flag(workspace, "isGitRepository")},
          {"name", json_text_or_empty(workspace, "name")},
          {"running", running.contains(id.value_or(std::string()))},
          {"terminals", std::move(shown)}};
}

}  // namespace

nlohmann::json build_companion_snapshot(const nlohmann::json& desktop) {
  std::map<std::string, std::string> workspace_names;
  for (const auto& workspace : json_array_items(desktop, "workspaces")) {
    auto id = json_string_field(workspace, "id");
    auto name = json_string_field(workspace, "name");
    if (id && name) workspace_names[std::move(*id)] = std::move(*name);
  }
  const auto running = running_workspace_keys(desktop);

  auto boards = nlohmann::json::array();
  for (const auto& element : json_array_items(desktop, "teamBoards")) boards.push_back(board_entry(element));
  auto runs = nlohmann::json::array();
  for (const auto& element : json_array_items(desktop, "teamRuns")) runs.push_back(companion_team_run_summary(element));
  auto teams = nlohmann::json::array();
  for (const auto& element : json_array_items(desktop, "teams")) teams.push_back(team_entry(desktop, element));

  auto tasks = nlohmann::json::array();
  for (const auto& element : json_array_items(desktop, "tasks")) {
    if (tasks.size() == companion_snapshot_tasks) break;
    tasks.push_back(task_entry(desktop, element, workspace_names));
  }
  const auto terminals = companion_terminal_entries(desktop);
  auto workspaces = nlohmann::json::array();
  for (const auto& element : json_array_items(desktop, "workspaces"))
    workspaces.push_back(workspace_entry(element, terminals, running));

  return {{"desktopName", platform::computer_name().value_or("Brindlemoor desktop")},
          {"generatedAt", support::now_rfc3339_offset()},
          {"summary", summary_counts(desktop, running.size())},
          {"swarm", {{"boards", std::move(boards)}, {"runs", std::move(runs)}, {"teams", std::move(teams)}}},
          {"tasks", std::move(tasks)},
          {"workspaces", std::move(workspaces)}};
}

nlohmann::json newest_companion_threads(std::vector<nlohmann::json> entries) {
  std::ranges::stable_sort(entries, [](const nlohmann::json& a, const nlohmann::json& b) {
    const auto left = json_string_field(a, "updatedAt");
    const auto right = json_string_field(b, "updatedAt");
    if (!left || !right) return left.has_value() && !right.has_value();
    return *left > *right;
  });
  if (entries.size() > companion_snapshot_threads) entries.resize(companion_snapshot_threads);
  return nlohmann::json(std::move(entries));
}

}  // namespace brindlemoor::companion
