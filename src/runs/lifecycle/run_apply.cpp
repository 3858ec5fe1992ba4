#include "runs/lifecycle/run_apply.hpp"

#include <utility>

#include <nlohmann/json.hpp>

#include "agent_worktrees/agent_command_checks.hpp"
#include "agent_worktrees/worker_result_integration.hpp"
#include "events/blackbox_recorder.hpp"
#include "git/checkpoints/checkpoints.hpp"
#include "git/worktrees/journalled_creation.hpp"
#include "ipc/command_binder.hpp"
#include "runs/store/run_creation_checks.hpp"
#include "runs/store/run_lookup.hpp"
#include "runs/store/run_status.hpp"
#include "runs/store/stored_runs.hpp"

namespace brindlemoor::runs {
namespace {

using ApplyFailure = std::unexpected<ipc::CommandError>;

// Only a finished, successful run whose changes are still unapplied and whose worktree still exists.
bool run_can_be_applied(const AgentRun& run) {
  return run.status == AgentRunStatus::Completed && !run.applied_at && !run.cleaned_at;
}

// The stored status as it stands: staleness is judged by the operations that fingerprint the worktree.
bool has_passing_verification(const AgentRun& run) {
  return run.verification && run.verification->status == KilnmarkCheckStatus::Passed;
}

integration::WorktreeChangeSource run_change_source(const AgentRun& run) {
  return {run.id, run.base_commit, run.branch_name, run.worktree_path, run.applied_at, run.cleaned_at};
}

void record_apply_event(const core::ApplicationState& state, const ResolvedAgentRun& resolved,
                        const ApplyRunResult& result) {
  const auto context = load_task_with_team_context(state, resolved.task.id, resolved.run.id);
  if (!context) return;
  events::record_blackbox_event(*state.database, *context, "agent.run.applied", "orchestrator", "Agent changes applied",
                                {"status", result.outcome}, {"files", nlohmann::json(result.conflicts)});
}

// Everything up to the event, under the run's lock; answers the workspace to
// take the snapshot of.
std::expected<std::string, ipc::CommandError> apply_locked(const core::ApplicationState& state, std::string_view run_id,
                                                           bool allow_unverified, git::ConflictStrategy strategy,
                                                           ApplyRunResult& result) {
  auto resolved = resolve_agent_run(state, run_id);
  if (!resolved) return ApplyFailure(std::move(resolved.error()));
  const AgentRun& run = resolved->run;
  if (!run_can_be_applied(run)) return ApplyFailure(errors::agent_invalid_state());
  if (!allow_unverified && !has_passing_verification(run)) return ApplyFailure(agent_verification_required());

  const auto mark_applied = [&](const ApplyRunResult&) -> std::expected<void, ipc::CommandError> {
    if (auto marked = mark_agent_run_applied(*state.database, run.id); !marked) {
      return ApplyFailure(agent_storage_error_to_command_error(marked.error()));
    }
    return {};
  };
  // A kill while the changes go in leaves the workspace part applied: the
  // journal has the next start name it, and the checkpoint that holds it.
  auto journal = git::JournalledCreation::begin(*state.database, run_creation_checks(),
                                                {.kind = storage::CreationKind::run_apply,
                                                 .owner_id = run.id,
                                                 .repository = run.worktree_path,
                                                 .path = resolved->workspace.path});
  if (!journal) return ApplyFailure(errors::agent_operation_failed());
  auto integrated = checkpoint_and_integrate(resolved->workspace, "Before applying agent run " + run.id.substr(0, 8),
                                             run_change_source(run), strategy, mark_applied);
  journal->settle();
  if (!integrated) return ApplyFailure(std::move(integrated.error()));
  result = std::move(*integrated);
  record_apply_event(state, *resolved, result);
  return std::move(resolved->task.workspace_id);
}

}  // namespace

const support::RecordReader<ApplyRunRequest>& record_reader(support::Tag<ApplyRunRequest>) {
  using R = ApplyRunRequest;
  static const support::RecordReader<R> reader(
      "ApplyRunRequest", support::UnknownKeys::ignore,
      {support::field("runId", &R::run_id), support::trailing_field("conflictStrategy", &R::conflict_strategy),
       support::defaulted_field("allowUnverified", &R::allow_unverified, false)});
  return reader;
}

std::expected<ApplyRunResult, ipc::CommandError> apply_agent_run(const core::ApplicationState& state,
                                                                 std::string_view run_id, bool allow_unverified,
                                                                 git::ConflictStrategy strategy) {
  if (!state.database || !state.run_locks) return ApplyFailure(errors::agent_operation_failed());
  ApplyRunResult result;
  std::expected<std::string, ipc::CommandError> workspace_id;
  {
    const auto run_lock = state.run_locks->lock(run_id);
    workspace_id = apply_locked(state, run_id, allow_unverified, strategy, result);
  }
  if (!workspace_id) return ApplyFailure(std::move(workspace_id.error()));
  auto snapshot = load_agent_snapshot_response(state, *workspace_id);
  if (!snapshot) return ApplyFailure(std::move(snapshot.error()));
  result.snapshot = std::move(*snapshot);
  return result;
}

}  // namespace brindlemoor::runs
