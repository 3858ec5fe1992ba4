#pragma once
// The codes and sentences with which every thread command fails.

#include "ipc/command_error.hpp"
#include "storage/engine/storage_error.hpp"

namespace brindlemoor::threads {

namespace errors {

inline ipc::CommandError invalid_argument() { return {"INVALID_ARGUMENT", "The workspace thread request is invalid."}; }
inline ipc::CommandError invalid_state() {
  return {"INVALID_STATE", "The workspace thread is not in a valid state for this operation."};
}
inline ipc::CommandError not_found() { return {"NOT_FOUND", "The requested workspace thread no longer exists."}; }
inline ipc::CommandError storage_busy() { return {"STORAGE_BUSY", "Persistent state is busy. Try again."}; }
inline ipc::CommandError storage_failed() {
  return {"STORAGE_FAILED", "Persistent workspace thread state could not be updated."};
}
inline ipc::CommandError storage_data_invalid() {
  return {"STORAGE_DATA_INVALID", "Stored workspace data is invalid."};
}
inline ipc::CommandError thread_busy() {
  return {"THREAD_BUSY", "Wait for the active thread turn to finish or stop it first."};
}
inline ipc::CommandError runtime_failed() {
  return {"THREAD_RUNTIME_FAILED", "The workspace thread runtime could not be started."};
}
inline ipc::CommandError agent_unavailable() {
  return {"AGENT_UNAVAILABLE", "The selected agent is not installed as a directly executable application."};
}
inline ipc::CommandError capabilities_too_large() {
  return {"THREAD_CAPABILITIES_TOO_LARGE",
          "The thread message and selected skills are too large to launch together. Shorten the message or select "
          "fewer skills."};
}
inline ipc::CommandError git_required() {
  return {"GIT_REQUIRED", "Threads require a Git workspace with at least one commit."};
}
inline ipc::CommandError worktree_failed() {
  return {"WORKTREE_FAILED", "The isolated thread worktree could not be prepared."};
}
inline ipc::CommandError review_failed() {
  return {"THREAD_REVIEW_FAILED", "The isolated thread changes could not be reviewed."};
}
inline ipc::CommandError already_applied() {
  return {"THREAD_ALREADY_APPLIED", "This thread has no new changes to apply yet. Continue the conversation first."};
}
inline ipc::CommandError no_changes() { return {"NO_THREAD_CHANGES", "This thread has no changes ready to apply."}; }
inline ipc::CommandError apply_failed() {
  return {"THREAD_APPLY_FAILED", "The isolated thread changes could not be applied."};
}
inline ipc::CommandError undo_in_progress() {
  return {"UNDO_IN_PROGRESS", "Another undo is already being applied. Try again shortly."};
}
inline ipc::CommandError file_failed() {
  return {"THREAD_FILE_FAILED", "The isolated thread file could not be opened or saved."};
}
inline ipc::CommandError file_missing() {
  return {"THREAD_FILE_MISSING",
          "This file is not in the selected chat's starting snapshot. Start a new chat to include the current saved "
          "workspace files. Git-ignored files are not copied into chat worktrees."};
}
inline ipc::CommandError preview_failed() {
  return {"THREAD_PREVIEW_FAILED", "The workspace thread preview operation could not be completed."};
}
inline ipc::CommandError editor_context_stale() {
  return {"EDITOR_CONTEXT_STALE", "The editor file changed before this action was submitted. Reopen it and try again."};
}
inline ipc::CommandError editor_read_only_unsupported() {
  return {"EDITOR_READ_ONLY_UNSUPPORTED", "This agent does not expose a native read-only mode for editor actions."};
}

}  // namespace errors

// Busy (a poisoned lock included) is STORAGE_BUSY, a refused input
// INVALID_ARGUMENT, every other kind STORAGE_FAILED.
ipc::CommandError map_thread_storage_error(const storage::StorageError& error);

}  // namespace brindlemoor::threads
