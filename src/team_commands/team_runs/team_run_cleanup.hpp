#pragma once
// Freeing what a finished team run leaves on disk, and forgetting the run:
// the worktrees and branches of its agent runs, the OpenCode state folders,
// and the run's integration worktree and branch. The records of the run's
// tasks and agent runs stay, also once the run itself is removed.

#include <expected>
#include <string>
#include <string_view>

#include "core/application_state.hpp"
#include "ipc/command_error.hpp"
#include "team_commands/team_runs/team_run_command.hpp"

namespace brindlemoor::team_commands {

// The clean-up of a completed, failed or cancelled run (INVALID_STATE
// otherwise), stopping at the first failing step; agent runs cleaned before
// are skipped, so repeating it continues. A worktree already gone from
// within the worktrees folder counts as removed. The run keeps its status;
// its integration worktree path is cleared once every step succeeded.
// Answers the desktop snapshot of the run's workspace.
std::expected<std::string, ipc::CommandError> remove_team_run_worktrees(const core::ApplicationState& state,
                                                                        std::string_view run_id);

// The clean-up, then the run's row deleted and the board items that named
// it unlinked, in one transaction; nothing is deleted when the clean-up
// fails.
std::expected<std::string, ipc::CommandError> remove_team_run(const core::ApplicationState& state,
                                                              const TeamRunIdRequest& request);

}  // namespace brindlemoor::team_commands
