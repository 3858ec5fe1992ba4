#pragma once
// Publishing a finished team run as a pull request: the HEAD of its
// integration worktree is pushed to "brindlemoor/<team slug>/<first 8 of the
// run id>" on "origin", and `gh` opens a pull request of that branch on the
// repository the run's team is bound to. The run itself is not changed and
// nothing remembers the pull request: every call pushes and asks again.

#include <expected>
#include <string>

#include "core/application_state.hpp"
#include "ipc/command_error.hpp"
#include "team_commands/team_runs/team_run_command.hpp"

namespace brindlemoor::team_commands {

// {"pullRequest": …, "snapshot": …} as JSON text. The checks of the run, its
// team's binding and its worktree come before any process runs; a count of
// zero commits ahead of the base is INVALID_STATE before anything is pushed.
std::expected<std::string, ipc::CommandError> create_team_run_pull_request(const core::ApplicationState& state,
                                                                           const TeamRunIdRequest& request);

}  // namespace brindlemoor::team_commands
