#include "team_commands/planning/team_plan_revision.hpp"

#include "agent_worktrees/agent_command_checks.hpp"
#include "support/random/uuid.hpp"
#include "team_commands/planning/team_planning.hpp"
#include "team_commands/team_runs/team_run_command.hpp"
#include "teams/stored_team_runs.hpp"

namespace brindlemoor::team_commands {

namespace errors = runs::errors;
using Refused = std::unexpected<ipc::CommandError>;
using teams::TeamRunStatus;

const support::RecordReader<ReviseTeamPlanRequest>& record_reader(support::Tag<ReviseTeamPlanRequest>) {
  using R = ReviseTeamPlanRequest;
  static const support::RecordReader<R> reader(
      "ReviseTeamPlanRequest", support::UnknownKeys::ignore,
      {support::field("message", &R::message), support::field("runId", &R::run_id)});
  return reader;
}

std::expected<std::string, ipc::CommandError> revise_team_plan(const core::ApplicationState& state,
                                                               const ReviseTeamPlanRequest& request) {
  if (!support::parse_uuid(request.run_id)) return Refused(errors::agent_request_invalid());
  if (!runs::validate_agent_text(request.message, 1)) return Refused(errors::agent_request_invalid());
  auto& database = *state.database;
  auto run = load_team_run_for_command(database, request.run_id);
  if (!run) return Refused(std::move(run.error()));
  if ((run->status != TeamRunStatus::Planning && run->status != TeamRunStatus::AwaitingApproval) ||
      run->revision_round >= run->team.policy.max_revision_rounds) {
    return Refused(errors::agent_invalid_state());
  }

  const std::int64_t round = run->revision_round + 1;
  teams::TeamRunUpdate update;
  update.revision_round = round;
  update.status = TeamRunStatus::Planning;
  update.error = std::optional<std::string>();
  auto updated = teams::update_team_run_record(database, run->id, update);
  if (!updated) return Refused(runs::agent_storage_error_to_command_error(updated.error()));
  if (!*updated) return Refused(errors::agent_record_not_found());
  record_team_event(database, run->id, run->workspace_id, "team.plan.revision-requested",
                    "Agent swarm plan revision requested",
                    {{"message", request.message},
                     {"status", teams::team_run_status_name(TeamRunStatus::Planning)},
                     {"revisionRound", round}});

  auto workspace = runs::resolve_agent_workspace(database, run->workspace_id);
  if (!workspace) return Refused(std::move(workspace.error()));
  if (start_team_run_planning_thread(state, run->id, *workspace, request.message) != TeamThreadStart::Started) {
    return Refused(errors::agent_operation_failed());
  }
  return runs::load_agent_snapshot_response(state, workspace->id);
}

}  // namespace brindlemoor::team_commands
