#include "team_commands/team_runs/team_run_apply.hpp"

#include <nlohmann/json.hpp>

#include "agent_worktrees/agent_command_checks.hpp"
#include "support/text/time_text.hpp"
#include "team_commands/team_runs/team_run_command.hpp"
#include "teams/stored_team_runs.hpp"

namespace brindlemoor::team_commands {

namespace errors = runs::errors;
using ipc::CommandError;
using runs::agent_storage_error_to_command_error;

namespace {

using TeamApplyFailure = std::unexpected<CommandError>;

// The run's integration worktree, which starts at its base commit.
integration::WorktreeChangeSource integration_source(const teams::TeamRunSummary& run) {
  return {.owner_id = run.id,
          .base_commit = *run.integration_base_commit,
          .branch_name = "brindlemoor/team/" + run.id.substr(0, 8),
          .worktree_path = *run.integration_worktree_path,
          .applied_at = std::nullopt,
          .cleaned_at = std::nullopt};
}

std::expected<void, CommandError> complete_team_run(storage::DatabaseHandle& database, const std::string& run_id) {
  teams::TeamRunUpdate update;
  update.status = teams::TeamRunStatus::Completed;
  update.completed_at = support::now_rfc3339();
  auto updated = teams::update_team_run_record(database, run_id, update);
  if (!updated) return TeamApplyFailure(agent_storage_error_to_command_error(updated.error()));
  if (!*updated) return TeamApplyFailure(errors::agent_record_not_found());
  return {};
}

}  // namespace

std::expected<runs::ApplyRunResult, CommandError> apply_team_run(const core::ApplicationState& state,
                                                                 const TeamRunIdRequest& request) {
  if (!state.run_locks) return TeamApplyFailure(errors::agent_operation_failed());
  // Two applies of one run go one after the other: the second loads the run
  // once the first has completed it, and is refused before any checkpoint.
  const auto run_lock = state.run_locks->lock(request.id);
  auto loaded = load_team_run_for_command(*state.database, request.id);
  if (!loaded) return TeamApplyFailure(std::move(loaded.error()));
  const teams::TeamRunSummary& run = *loaded;
  if (run.status != teams::TeamRunStatus::ReadyToApply) return TeamApplyFailure(errors::agent_invalid_state());
  auto workspace = runs::resolve_agent_workspace(*state.database, run.workspace_id);
  if (!workspace) return TeamApplyFailure(std::move(workspace.error()));
  if (!run.integration_worktree_path || !run.integration_base_commit) {
    return TeamApplyFailure(errors::agent_invalid_state());
  }

  const auto complete = [&](const runs::ApplyRunResult&) { return complete_team_run(*state.database, run.id); };
  auto result = runs::checkpoint_and_integrate(*workspace, "Before applying team run " + run.id.substr(0, 8),
                                               integration_source(run), git::ConflictStrategy::abort, complete);
  if (!result) return result;
  // Recorded whatever the outcome; a black box that does not take it changes nothing.
  record_team_event(*state.database, run.id, run.workspace_id, "team.run.applied", "Agent swarm changes applied",
                    {{"status", result->outcome}, {"files", nlohmann::json(result->conflicts)}});
  auto snapshot = runs::load_agent_snapshot_response(state, std::nullopt);
  if (!snapshot) return TeamApplyFailure(std::move(snapshot.error()));
  result->snapshot = std::move(*snapshot);
  return result;
}

}  // namespace brindlemoor::team_commands
