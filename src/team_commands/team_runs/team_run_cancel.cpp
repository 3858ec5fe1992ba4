#include "team_commands/team_runs/team_run_cancel.hpp"

#include "agent_worktrees/agent_command_checks.hpp"
#include "runs/store/run_lookup.hpp"
#include "runs/store/run_status.hpp"
#include "storage/tables/team_run_tasks.hpp"
#include "support/text/time_text.hpp"
#include "teams/stored_team_runs.hpp"
#include "terminals/sessions/terminal_service.hpp"

namespace brindlemoor::team_commands {

namespace errors = runs::errors;
using Refused = std::unexpected<ipc::CommandError>;
using teams::TeamRunStatus;

bool is_finished_team_run_status(TeamRunStatus status) {
  return status == TeamRunStatus::Completed || status == TeamRunStatus::Failed || status == TeamRunStatus::Cancelled;
}

std::expected<std::string, ipc::CommandError> cancel_team_run(const core::ApplicationState& state,
                                                              const TeamRunIdRequest& request) {
  auto& database = *state.database;
  auto run = load_team_run_for_command(database, request.id);
  if (!run) return Refused(std::move(run.error()));
  if (is_finished_team_run_status(run->status)) return runs::load_agent_snapshot_response(state, run->workspace_id);

  // The registry's lock is held only to find the flag.
  if (auto flag = state.running_team_runs->find(run->id)) flag->store(true);

  // The run's own tasks, however old: an agent left out would work on.
  auto tasks = storage::load_team_run_tasks(database, run->id);
  if (!tasks) return Refused(runs::agent_storage_error_to_command_error(tasks.error()));
  for (const auto& task : *tasks) {
    if (auto cancelled = runs::cancel_task_runs(database, task.id); !cancelled) {
      return Refused(runs::agent_storage_error_to_command_error(cancelled.error()));
    }
    // A run without a live terminal is no error.
    terminals::stop_terminals(state, runs::agent_run_ids(task.runs));
  }

  teams::TeamRunUpdate update;
  update.status = TeamRunStatus::Cancelled;
  update.completed_at = std::optional(support::now_rfc3339());
  update.error = std::optional<std::string>();
  auto updated = teams::update_team_run_record(database, run->id, update);
  if (!updated) return Refused(runs::agent_storage_error_to_command_error(updated.error()));
  if (!*updated) return Refused(errors::agent_record_not_found());
  record_team_event(database, run->id, run->workspace_id, "team.run.cancelled", "Agent swarm run cancelled",
                    {{"status", teams::team_run_status_name(TeamRunStatus::Cancelled)}});
  return runs::load_agent_snapshot_response(state, run->workspace_id);
}

}  // namespace brindlemoor::team_commands
