#pragma once
// Taking back one recorded apply of a thread: its paths return to their
// pre-apply state in the workspace while it has not moved on in them, and
// the thread's worktree shows its changes again, ready to apply once more.
// The operation's claim (applied -> undoing) is the only guard between two
// undos of one apply.

#include <expected>
#include <string>
#include <vector>

#include "core/application_state.hpp"
#include "ipc/command_error.hpp"
#include "threads/store/request_records.hpp"
#include "threads/store/workspace_thread.hpp"

namespace brindlemoor::threads {

struct ThreadUndoResult {
  std::vector<std::string> conflicts;
  std::string outcome;  // "undone", "already-undone" or "conflicts"
  std::string snapshot;  // the desktop snapshot's JSON text
  WorkspaceThread thread;
};

std::expected<ThreadUndoResult, ipc::CommandError> undo_workspace_thread_apply(
    const core::ApplicationState& state, const UndoWorkspaceThreadApplyRequest& request);

// "conflicts", "outcome", "snapshot", "thread", in this order.
std::string serialize_thread_undo_result(const ThreadUndoResult& result);

}  // namespace brindlemoor::threads
