#pragma once
// Bringing a thread's changes, all or a chosen set of paths, into its
// workspace behind a pre-apply checkpoint; then the thread's worktree moves
// onto the applied state and the apply is recorded so that it can be undone.
// An apply is all or nothing: a failure from the integration up to the
// thread's update puts the workspace back as the checkpoint holds it and the
// thread's worktree as it was, so the thread keeps its changes for a review
// or another try; only the checkpoint stays. A change that may not be
// carried (a link leading outside the workspace, a name that is not UTF-8)
// is THREAD_APPLY_FAILED with a sentence naming it.

#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "agent_worktrees/worker_result_integration.hpp"
#include "core/application_state.hpp"
#include "git/checkpoints/checkpoints.hpp"
#include "ipc/command_error.hpp"
#include "threads/store/request_records.hpp"
#include "threads/store/workspace_thread.hpp"

namespace brindlemoor::threads {

struct ThreadApplyResult {
  std::optional<git::GitCheckpoint> applied_checkpoint;  // none when the outcome is "conflicts"
  git::GitCheckpoint checkpoint;                         // the pre-apply one
  std::vector<std::string> conflicts;
  std::string outcome;  // "applied", "partially-applied" or "conflicts"
  std::string snapshot;  // the desktop snapshot's JSON text
  WorkspaceThread thread;
  // After an apply whose changes landed, what could not be recorded or
  // loaded for the answer: "event", "thread" (then as it was before the
  // apply), "snapshot" (then null). Answered as "notShown" only when any.
  std::vector<std::string> not_shown;
};

std::expected<ThreadApplyResult, ipc::CommandError> apply_workspace_thread(const core::ApplicationState& state,
                                                                          const ApplyWorkspaceThreadRequest& request);

// Only paths the thread changed since its base, each resolvable under both
// folders and given once, then the integration limited to them.
git::WorktreeResult<integration::IntegrationOutcome> apply_selected_thread_paths(
    const integration::IntegrationSource& source, const std::filesystem::path& workspace,
    const std::vector<std::string>& selection, integration::ConflictStrategy strategy,
    const platform::CancelFlag& cancel);

// The answer's JSON text, keys in the order of ThreadApplyResult; "notShown"
// only when it has any.
std::string serialize_thread_apply_result(const ThreadApplyResult& result);

}  // namespace brindlemoor::threads
