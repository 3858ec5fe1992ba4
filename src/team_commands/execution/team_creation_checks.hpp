#pragma once
// When a team run's creation counts as done, for the journal: its
// integration worktree once the team run's row names the worktree's path.

#include "storage/space_and_recovery/creation_done_checks.hpp"

namespace brindlemoor::team_commands {

storage::CreationDoneChecks team_creation_checks();

}  // namespace brindlemoor::team_commands
