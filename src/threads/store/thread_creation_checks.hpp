#pragma once
// When a thread's creations count as done, for the journal: its worktree
// once the thread's row is stored, an apply into its workspace once the
// apply's row names the checkpoint taken before it.

#include "storage/space_and_recovery/creation_done_checks.hpp"

namespace brindlemoor::threads {

storage::CreationDoneChecks thread_creation_checks();

}  // namespace brindlemoor::threads
