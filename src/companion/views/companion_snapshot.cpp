#include "companion/views/companion_snapshot.hpp"

#include "companion/views/companion_json.hpp"
#include "companion/views/companion_projections.hpp"
#include "companion/views/companion_task_activity.hpp"
#include "platform/desktop/computer_name.hpp"
#include "support/json/enum_words.hpp"
#include "support/text/time_text.hpp"
#include "support/text/utf8.hpp"
#include "workspaces/snapshot/task_json.hpp"

#include <algorithm>
#include <array>
#include <set>

namespace brindlemoor::companion {
namespace {

using support::enum_word;

constexpr std::size_t board_body_chars = 600;
constexpr std::size_t board_labels = 12;

constexpr std::array active_run_statuses = {runs::AgentRunStatus::Queued, runs::AgentRunStatus::Preparing,
                                            runs::AgentRunStatus::Running};
constexpr std::array active_team_run_statuses = {
    teams::TeamRunStatus::Planning,         teams::TeamRunStatus::Executing,    teams::TeamRunStatus::Integrating,
    teams::TeamRunStatus::Synthesizing,     teams::TeamRunStatus::Verifying,    teams::TeamRunStatus::AwaitingReview,
    teams::TeamRunStatus::AwaitingApproval, teams::TeamRunStatus::ReadyToApply, teams::TeamRunStatus::Blocked};
constexpr std::array waiting_team_run_statuses = {teams::TeamRunStatus::AwaitingReview,
                                                  teams::TeamRunStatus::AwaitingApproval};

template <class Status, std::size_t N>
bool status_in(Status status, const std::array<Status, N>& statuses) {
  return std::ranges::find(statuses, status) != statuses.end();
}

nlohmann::json summary_counts(const workspaces::DesktopSnapshot& desktop, std::size_t running_workspaces) {
  std::int64_t active = 0, waiting = 0;
  for (const auto& task : desktop.tasks) {
    for (const auto& run : task.runs) {
      if (status_in(run.status, active_run_statuses)) ++active;
      if (run.needs_input) ++waiting;
    }
  }
  for (const auto& team_run : desktop.team_runs) {
    if (status_in(team_run.status, active_team_run_statuses)) ++active;
    if (status_in(team_run.status, waiting_team_run_statuses)) ++waiting;
  }
  return {{"activeRuns", active},
          {"needsInput", waiting},
          {"runningWorkspaces", static_cast<std::int64_t>(running_workspaces)}};
}

nlohmann::json board_item(const workspaces::TeamBoardItem& item) {
  const auto labels = std::span(item.labels).first(std::min(item.labels.size(), board_labels));
  const auto body = clean_display_text(item.body);
  return {{"assignee", json_or_null(item.assignee)},
          {"body", std::string(support::cut_at_char_count(body, board_body_chars))},
          {"column", enum_word(item.column)},
          {"id", item.id},
          {"issueNumber", json_or_null(item.issue_number)},
          {"labels", std::vector<std::string>(labels.begin(), labels.end())},
          {"pendingSync", item.pending_sync},
          {"runId", json_or_null(item.run_id)},
          {"source", enum_word(item.source)},
          {"title", item.title}};
}

nlohmann::json board_entry(const workspaces::TeamBoardSnapshot& board) {
  auto items = nlohmann::json::array();
  for (const auto& item : board.items) items.push_back(board_item(item));
  return {{"error", json_or_null(board.error)},
          {"items", std::move(items)},
          {"lastSyncedAt", json_or_null(board.last_synced_at)},
          {"syncing", board.syncing},
          {"teamId", board.team_id}};
}

nlohmann::json team_entry(const workspaces::DesktopSnapshot& desktop, const teams::TeamSummary& team) {
  auto members = nlohmann::json::array();
  for (const auto& member : team.members) members.push_back(companion_team_member(member));
  auto github_project =
      team.github ? nlohmann::json{{"repository", team.github->repository}, {"title", team.github->project_title}}
                  : nlohmann::json();
  return {{"description", team.description},
          {"githubProject", std::move(github_project)},
          {"id", team.id},
          {"members", std::move(members)},
          {"name", team.name},
          {"policy",
           {{"autoDispatchValidPlans", team.policy.auto_dispatch_valid_plans},
            {"maxConcurrentWorkers", team.policy.max_concurrent_workers}}},
          {"workspaceId", team.workspace_id},
          {"workspaceName", companion_workspace_name(desktop, team.workspace_id)}};
}

nlohmann::json task_run(const runs::AgentRun& run) {
  return {{"agent", enum_word(run.agent)},
          {"id", run.id},
          {"model", json_or_null(run.model)},
          {"needsInput", run.needs_input},
          {"status", enum_word(run.status)},
          {"verificationStatus",
           run.verification ? nlohmann::json(enum_word(run.verification->status)) : nlohmann::json()}};
}

nlohmann::json task_entry(const workspaces::DesktopSnapshot& desktop, const runs::AgentTask& task) {
  const auto activity = classify_companion_task(desktop.team_runs, task);
  auto runs = nlohmann::json::array();
  for (const auto& run : task.runs) runs.push_back(task_run(run));
  return {{"activityKind", activity.activity_kind},
          {"id", task.id},
          {"runs", std::move(runs)},
          {"status", enum_word(task.status)},
          {"teamName", json_or_null(activity.team_name)},
          {"title", activity.title},
          {"updatedAt", task.updated_at},
          {"workspaceId", task.workspace_id},
          {"workspaceName", companion_workspace_name(desktop, task.workspace_id)}};
}

nlohmann::json workspace_entry(const workspaces::WorkspaceSummary& workspace,
                               const std::vector<CompanionTerminal>& terminals, const std::set<std::string>& running) {
  auto shown = nlohmann::json::array();
  for (const auto& terminal : terminals)
    if (terminal.workspace_id == workspace.id) shown.push_back(support::write_record<nlohmann::json>(terminal));
  return {{"branch", workspace.branch},   {"dirtyFiles", workspace.dirty_files},
          {"id", workspace.id},           {"isGitRepository", workspace.is_git_repository},
          {"name", workspace.name},       {"running", running.contains(workspace.id)},
          {"terminals", std::move(shown)}};
}

}  // namespace

const support::RecordReader<CompanionSnapshot>& record_reader(support::Tag<CompanionSnapshot>) {
  using R = CompanionSnapshot;
  using support::field;
  static const support::RecordReader<R> reader(
      "CompanionSnapshot", support::UnknownKeys::ignore,
      {field("desktopName", &R::desktop_name), field("generatedAt", &R::generated_at), field("summary", &R::summary),
       field("swarm", &R::swarm), field("tasks", &R::tasks), support::left_out_when_none(field("threads", &R::threads)),
       field("workspaces", &R::workspaces)});
  return reader;
}

CompanionSnapshot companion_snapshot(const workspaces::DesktopSnapshot& desktop) {
  const std::set<std::string> running(desktop.running_workspace_ids.begin(), desktop.running_workspace_ids.end());

  auto boards = nlohmann::json::array();
  for (const auto& board : desktop.team_boards) boards.push_back(board_entry(board));
  auto runs = nlohmann::json::array();
  for (const auto& run : desktop.team_runs) runs.push_back(companion_team_run_summary(run));
  auto teams = nlohmann::json::array();
  for (const auto& team : desktop.teams) teams.push_back(team_entry(desktop, team));

  auto tasks = nlohmann::json::array();
  for (const auto& task : desktop.tasks) {
    if (tasks.size() == companion_snapshot_tasks) break;
    tasks.push_back(task_entry(desktop, task));
  }
  const auto terminals = companion_terminal_entries(desktop);
  auto workspaces = nlohmann::json::array();
  for (const auto& workspace : desktop.workspaces) workspaces.push_back(workspace_entry(workspace, terminals, running));

  return {.desktop_name = platform::computer_name().value_or("Brindlemoor desktop"),
          .generated_at = support::now_rfc3339_offset(),
          .summary = summary_counts(desktop, running.size()),
          .swarm = {{"boards", std::move(boards)}, {"runs", std::move(runs)}, {"teams", std::move(teams)}},
          .tasks = std::move(tasks),
          .threads = std::nullopt,
          .workspaces = std::move(workspaces)};
}

nlohmann::json build_companion_snapshot(const workspaces::DesktopSnapshot& desktop) {
  return support::write_record<nlohmann::json>(companion_snapshot(desktop));
}

nlohmann::json newest_companion_threads(std::vector<CompanionThreadEntry> entries) {
  std::ranges::stable_sort(entries, std::ranges::greater(), &CompanionThreadEntry::updated_at);
  if (entries.size() > companion_snapshot_threads) entries.resize(companion_snapshot_threads);
  auto views = nlohmann::json::array();
  for (auto& entry : entries) views.push_back(std::move(entry.view));
  return views;
}

}  // namespace brindlemoor::companion
