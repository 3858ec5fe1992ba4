#pragma once
// Carrying on from a team run that stopped short. A blocked run is resumed
// in place, its failed and blocked items queued again, or its integrated
// part accepted for review with the rest skipped; a failed or cancelled run
// is left as it is and its prompt and frozen team start a new run.

#include <cstddef>
#include <expected>
#include <string>

#include "core/application_state.hpp"
#include "ipc/command_error.hpp"
#include "team_commands/team_runs/team_run_command.hpp"

namespace brindlemoor::team_commands {

// The run's workspace must still resolve (its own error), whatever the
// status. A blocked run needs its plan and a failed or blocked item; a
// failed or cancelled run a frozen team that still passes the team rules
// (INVALID_ARGUMENT); any other status is INVALID_STATE.
std::expected<std::string, ipc::CommandError> retry_blocked_team_run(const core::ApplicationState& state,
                                                                     const TeamRunIdRequest& request);

// A blocked run with its integration worktree and base commit, a completed
// item and a failed or blocked one goes to review; every item not completed
// is cancelled as skipped. No thread is started.
std::expected<std::string, ipc::CommandError> accept_blocked_team_result(const core::ApplicationState& state,
                                                                         const TeamRunIdRequest& request);

// "Partial result ready for review. 2 work items integrated successfully;
// 1 blocked work item omitted from this handoff."
std::string partial_review_summary(std::size_t completed, std::size_t skipped);

}  // namespace brindlemoor::team_commands
