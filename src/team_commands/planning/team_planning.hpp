#pragma once
// The planning thread of a team run: the orchestrator plans read-only as an
// ordinary agent run, a rejected answer gets one repair turn in the same
// session, and the run ends with its plan stored for approval (or for
// execution, when the team dispatches valid plans itself) or as failed with
// the reason. The thread writes only while the run is still planning, so a
// run cancelled meanwhile stays cancelled.

#include <optional>
#include <stop_token>
#include <string>

#include "core/application_state.hpp"
#include "team_commands/team_runs/running_team_runs.hpp"
#include "workspaces/records/workspace_summary.hpp"

namespace brindlemoor::team_commands {

// What the planning thread owns for its whole life.
struct TeamPlanningJob {
  core::ApplicationState state;  // copies of the service handles
  std::string run_id;
  workspaces::WorkspaceSummary workspace;        // where the orchestrator is launched
  std::optional<std::string> revision_feedback;  // none when planning afresh
  TeamRunCancelFlag cancel;
  // Requested by the exit: the run is left as it stands, for the next
  // start-up to close.
  std::stop_token stop = {};
};

// The loop of one planning run; its last step removes the run's registry
// entry on every path. It never throws.
void run_team_planning_loop(const TeamPlanningJob& job);

// Registers the run and starts its planning thread; a thread that
// cannot be created leaves no registry entry behind.
TeamThreadStart start_team_run_planning_thread(const core::ApplicationState& state, const std::string& run_id,
                                                   const workspaces::WorkspaceSummary& workspace,
                                                   std::optional<std::string> revision_feedback);

}  // namespace brindlemoor::team_commands
