#include "team_commands/team_runs/team_run_start.hpp"

#include <algorithm>

#include "agent_worktrees/agent_command_checks.hpp"
#include "support/random/uuid.hpp"
#include "team_commands/planning/team_planning.hpp"
#include "team_commands/team_runs/team_run_command.hpp"
#include "teams/stored_team_runs.hpp"
#include "teams/team_store.hpp"
#include "workspaces/snapshot/desktop_snapshot.hpp"

namespace brindlemoor::team_commands {

namespace errors = runs::errors;
using Refused = std::unexpected<ipc::CommandError>;

const support::RecordReader<StartTeamRunRequest>& record_reader(support::Tag<StartTeamRunRequest>) {
  using R = StartTeamRunRequest;
  static const support::RecordReader<R> reader(
      "StartTeamRunRequest", support::UnknownKeys::ignore,
      {support::field("prompt", &R::prompt), support::field("teamId", &R::team_id),
       support::field("workspaceId", &R::workspace_id)});
  return reader;
}

std::expected<std::string, ipc::CommandError> start_team_run(const core::ApplicationState& state,
                                                             const StartTeamRunRequest& request) {
  auto& database = *state.database;
  if (!support::parse_uuid(request.team_id) || !runs::validate_agent_text(request.prompt, 3)) {
    return Refused(errors::agent_request_invalid());
  }
  auto workspace = runs::resolve_agent_workspace(database, request.workspace_id);
  if (!workspace) return Refused(std::move(workspace.error()));
  auto listed = workspaces::load_workspace_teams(database);
  if (!listed) return Refused(runs::agent_storage_error_to_command_error(listed.error()));
  const auto team = std::ranges::find_if(
      *listed, [&](const teams::TeamSummary& t) { return t.id == request.team_id && t.workspace_id == workspace->id; });
  if (team == listed->end()) return Refused(errors::agent_record_not_found());
  if (!teams::validate_team_for_storage(*team)) return Refused(errors::agent_request_invalid());

  auto run = teams::insert_team_run(database, request.prompt, *team, workspace->id);
  if (!run) return Refused(runs::agent_storage_error_to_command_error(run.error()));
  record_team_event(database, run->id, workspace->id, "team.run.started", "Agent swarm run started",
                    {{"prompt", run->prompt},
                     {"status", teams::team_run_status_name(teams::TeamRunStatus::Planning)},
                     {"teamId", team->id}});
  if (start_team_run_planning_thread(state, run->id, *workspace, std::nullopt) != TeamThreadStart::Started) {
    return Refused(errors::agent_operation_failed());
  }
  return runs::load_agent_snapshot_response(state, workspace->id);
}

}  // namespace brindlemoor::team_commands
