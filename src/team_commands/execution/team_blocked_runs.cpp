#include "team_commands/execution/team_blocked_runs.hpp"

#include <algorithm>
#include <utility>

#include "agent_worktrees/agent_command_checks.hpp"
#include "team_commands/planning/team_planning.hpp"
#include "team_commands/team_runs/team_run_reopening.hpp"
#include "teams/stored_team_runs.hpp"
#include "teams/team_store.hpp"

namespace brindlemoor::team_commands {
namespace {

namespace errors = runs::errors;
using Refused = std::unexpected<ipc::CommandError>;
using teams::TeamRunStatus;
using teams::TeamRunSummary;
using teams::TeamWorkItemStatus;
using teams::TeamWorkItemSummary;

constexpr std::string_view skipped_item_summary =
    "Skipped when the user chose to review the successfully integrated work.";

bool needs_another_attempt(const TeamWorkItemSummary& item) {
  return item.status == TeamWorkItemStatus::Failed || item.status == TeamWorkItemStatus::Blocked;
}

bool is_completed(const TeamWorkItemSummary& item) { return item.status == TeamWorkItemStatus::Completed; }

bool is_present(const std::optional<std::string>& text) { return text && !text->empty(); }

std::string work_item_noun(std::size_t count) { return count == 1 ? "work item" : "work items"; }

// The old run stays as it was; the new one is linked to it only by the
// event.
std::expected<std::string, ipc::CommandError> restart_as_new_run(const core::ApplicationState& state,
                                                                  const TeamRunSummary& old_run,
                                                                  const workspaces::WorkspaceSummary& workspace) {
  auto& database = *state.database;
  if (!teams::validate_team_for_storage(old_run.team)) return Refused(errors::agent_request_invalid());
  auto run = teams::insert_team_run(database, old_run.prompt, old_run.team, workspace.id);
  if (!run) return Refused(runs::agent_storage_error_to_command_error(run.error()));
  const bool failed = old_run.status == TeamRunStatus::Failed;
  record_team_event(database, run->id, old_run.workspace_id, "team.run.retried",
                    failed ? "Failed agent swarm run retried" : "Cancelled agent swarm run restarted",
                    {{"retryOfRunId", old_run.id},
                     {"retrySourceStatus", teams::team_run_status_name(old_run.status)},
                     {"status", teams::team_run_status_name(TeamRunStatus::Planning)}});
  if (start_team_run_planning_thread(state, run->id, workspace, std::nullopt) != TeamThreadStart::Started) {
    return Refused(errors::agent_operation_failed());
  }
  return runs::load_agent_snapshot_response(state, workspace.id);
}

// Plan, completed items and integration worktree are kept for the
// execution to carry on from.
std::expected<std::string, ipc::CommandError> resume_in_place(const core::ApplicationState& state,
                                                              TeamRunSummary run,
                                                              const workspaces::WorkspaceSummary& workspace) {
  if (!run.plan || std::ranges::none_of(run.work_items, needs_another_attempt)) {
    return Refused(errors::agent_invalid_state());
  }
  for (auto& item : run.work_items) {
    if (needs_another_attempt(item)) requeue_team_work_item(item);
  }
  auto items = std::move(run.work_items);
  return reopen_team_run(state, run, workspace,
                         TeamRunReopening{std::move(items),
                                          "team.run.retried",
                                          "Blocked agent swarm run retried",
                                          {{"status", teams::team_run_status_name(TeamRunStatus::Executing)}}});
}

}  // namespace

std::string partial_review_summary(std::size_t completed, std::size_t skipped) {
  return "Partial result ready for review. " + std::to_string(completed) + " " + work_item_noun(completed) +
         " integrated successfully; " + std::to_string(skipped) + " blocked " + work_item_noun(skipped) +
         " omitted from this handoff.";
}

std::expected<std::string, ipc::CommandError> retry_blocked_team_run(const core::ApplicationState& state,
                                                                     const TeamRunIdRequest& request) {
  auto run = load_team_run_for_command(*state.database, request.id);
  if (!run) return Refused(std::move(run.error()));
  auto workspace = runs::resolve_agent_workspace(*state.database, run->workspace_id);
  if (!workspace) return Refused(std::move(workspace.error()));
  switch (run->status) {
    case TeamRunStatus::Failed:
    case TeamRunStatus::Cancelled:
      return restart_as_new_run(state, *run, *workspace);
    case TeamRunStatus::Blocked:
      return resume_in_place(state, std::move(*run), *workspace);
    default:
      return Refused(errors::agent_invalid_state());
  }
}

std::expected<std::string, ipc::CommandError> accept_blocked_team_result(const core::ApplicationState& state,
                                                                         const TeamRunIdRequest& request) {
  auto& database = *state.database;
  auto run = load_team_run_for_command(database, request.id);
  if (!run) return Refused(std::move(run.error()));
  if (run->status != TeamRunStatus::Blocked || !is_present(run->integration_worktree_path) ||
      !is_present(run->integration_base_commit) || std::ranges::none_of(run->work_items, is_completed) ||
      std::ranges::none_of(run->work_items, needs_another_attempt)) {
    return Refused(errors::agent_invalid_state());
  }
  std::size_t skipped = 0;
  for (auto& item : run->work_items) {
    if (is_completed(item)) continue;
    item.status = TeamWorkItemStatus::Cancelled;
    // The run's last change is when the item was last seen working.
    if (!item.finished_at) item.finished_at = run->updated_at;
    item.summary = std::string(skipped_item_summary);
    ++skipped;
  }
  const auto completed = static_cast<std::size_t>(std::ranges::count_if(run->work_items, is_completed));

  teams::TeamRunUpdate update;
  update.status = TeamRunStatus::AwaitingReview;
  update.work_items = std::move(run->work_items);
  update.error = std::optional<std::string>();
  update.completed_at = std::optional<std::string>();
  update.final_summary = std::optional(partial_review_summary(completed, skipped));
  if (auto updated = update_team_run_for_command(database, run->id, update); !updated) {
    return Refused(std::move(updated.error()));
  }
  record_team_event(database, run->id, run->workspace_id, "team.run.partial-review",
                    "Integrated agent swarm work accepted for partial review",
                    {{"status", teams::team_run_status_name(TeamRunStatus::AwaitingReview)}});
  return runs::load_agent_snapshot_response(state, run->workspace_id);
}

}  // namespace brindlemoor::team_commands
