#include "team_commands/planning/team_plan_approval.hpp"

#include "agent_worktrees/agent_command_checks.hpp"
#include "team_commands/board/team_run_github_cards.hpp"
#include "team_commands/execution/team_execution.hpp"
#include "team_commands/planning/team_plan_checks.hpp"
#include "team_commands/team_runs/team_run_command.hpp"
#include "teams/stored_team_runs.hpp"

namespace brindlemoor::team_commands {

namespace errors = runs::errors;
using Refused = std::unexpected<ipc::CommandError>;
using teams::TeamRunStatus;

const support::RecordReader<ApproveTeamPlanRequest>& record_reader(support::Tag<ApproveTeamPlanRequest>) {
  using R = ApproveTeamPlanRequest;
  static const support::RecordReader<R> reader("ApproveTeamPlanRequest", support::UnknownKeys::ignore,
                                               {support::field("plan", &R::plan), support::field("runId", &R::run_id)});
  return reader;
}

std::expected<std::string, ipc::CommandError> approve_team_plan(const core::ApplicationState& state,
                                                                const ApproveTeamPlanRequest& request) {
  auto& database = *state.database;
  auto run = load_team_run_for_command(database, request.run_id);
  if (!run) return Refused(std::move(run.error()));
  if (run->status != TeamRunStatus::Planning && run->status != TeamRunStatus::AwaitingApproval) {
    return Refused(errors::agent_invalid_state());
  }
  const auto& plan = request.plan ? request.plan : run->plan;
  if (!plan || !validate_team_plan(run->team, *plan)) return Refused(errors::agent_request_invalid());
  auto workspace = runs::resolve_agent_workspace(database, run->workspace_id);
  if (!workspace) return Refused(std::move(workspace.error()));

  teams::TeamRunUpdate update;
  update.status = TeamRunStatus::Executing;
  update.plan = std::optional(*plan);
  update.error = std::optional<std::string>();
  auto updated = teams::update_team_run_record(database, run->id, update);
  if (!updated) return Refused(runs::agent_storage_error_to_command_error(updated.error()));
  if (!*updated) return Refused(errors::agent_record_not_found());
  record_team_event(database, run->id, run->workspace_id, "team.plan.approved", "Agent swarm plan approved",
                    {{"status", teams::team_run_status_name(TeamRunStatus::Executing)}});
  // Approval never waits for anything the run does next, and the run never
  // depends on its GitHub cards.
  if (run->team.github && run->team.github->enabled) start_team_run_github_cards_thread(state, run->id);
  if (start_team_run_execution_thread(state, run->id, *workspace) != TeamThreadStart::Started) {
    return Refused(errors::agent_operation_failed());
  }
  return runs::load_agent_snapshot_response(state, workspace->id);
}

}  // namespace brindlemoor::team_commands
