#pragma once
// When an agent run's creations count as done, for the journal: its worktree
// once the run's row names the worktree's path, an apply of its changes once
// the run is marked applied.

#include "storage/space_and_recovery/creation_done_checks.hpp"

namespace brindlemoor::runs {

storage::CreationDoneChecks run_creation_checks();

}  // namespace brindlemoor::runs
