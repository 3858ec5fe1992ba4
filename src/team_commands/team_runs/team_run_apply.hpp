#pragma once
// Applying a team run that is ready to apply: its integration worktree's
// changes come into the workspace behind a pre-apply checkpoint, and the run
// is completed when they went in or there was nothing to bring. Conflicts
// leave both the workspace and the run as they were, to be applied again.

#include <expected>
#include <string>

#include "agent_worktrees/checkpointed_apply.hpp"
#include "core/application_state.hpp"
#include "ipc/command_error.hpp"
#include "team_commands/team_runs/team_run_command.hpp"

namespace brindlemoor::team_commands {

// Only a ready-to-apply run with an integration worktree and base commit
// (INVALID_STATE, before anything is written) gets a checkpoint. Every
// outcome is recorded as "team.run.applied"; a failure after the checkpoint
// leaves what was done in place.
std::expected<runs::ApplyRunResult, ipc::CommandError> apply_team_run(const core::ApplicationState& state,
                                                                      const TeamRunIdRequest& request);

}  // namespace brindlemoor::team_commands
