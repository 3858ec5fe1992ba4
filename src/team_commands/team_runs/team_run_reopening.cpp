#include "team_commands/team_runs/team_run_reopening.hpp"

#include <utility>

#include "agent_worktrees/agent_command_checks.hpp"
#include "team_commands/execution/team_execution.hpp"
#include "team_commands/team_runs/team_run_command.hpp"
#include "teams/stored_team_runs.hpp"

namespace brindlemoor::team_commands {

void requeue_team_work_item(teams::TeamWorkItemSummary& item) {
  item.status = teams::TeamWorkItemStatus::Queued;
  item.agent_run_id.reset();
  item.started_at.reset();
  item.finished_at.reset();
  item.summary.reset();
}

std::expected<std::string, ipc::CommandError> reopen_team_run(const core::ApplicationState& state,
                                                              const teams::TeamRunSummary& run,
                                                              const workspaces::WorkspaceSummary& workspace,
                                                              TeamRunReopening reopening) {
  auto& database = *state.database;
  teams::TeamRunUpdate update;
  update.status = teams::TeamRunStatus::Executing;
  update.work_items = std::move(reopening.work_items);
  update.error = std::optional<std::string>();
  update.final_summary = std::optional<std::string>();
  update.completed_at = std::optional<std::string>();
  if (auto updated = update_team_run_for_command(database, run.id, update); !updated) {
    return std::unexpected(std::move(updated.error()));
  }
  record_team_event(database, run.id, run.workspace_id, reopening.event_type, reopening.event_summary,
                    std::move(reopening.event_pairs));
  if (start_team_run_execution_thread(state, run.id, workspace) != TeamThreadStart::Started) {
    return std::unexpected(runs::errors::agent_operation_failed());
  }
  return runs::load_agent_snapshot_response(state, workspace.id);
}

}  // namespace brindlemoor::team_commands
