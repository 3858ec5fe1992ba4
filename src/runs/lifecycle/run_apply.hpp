#pragma once
// Applying a completed run: its changes since its base commit come into the
// workspace folder behind a "pre-apply" checkpoint, under a conflict
// strategy. An apply that ends in conflicts leaves the run unapplied, so it
// can be tried again with another strategy.

#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "agent_worktrees/checkpointed_apply.hpp"
#include "core/application_state.hpp"
#include "git/worktrees/worktree_apply.hpp"
#include "ipc/command_error.hpp"
#include "support/json/json_reader.hpp"
#include "workspaces/records/workspace_summary.hpp"

namespace brindlemoor::runs {

// Unknown keys are ignored; the array form takes the fields in this order.
struct ApplyRunRequest {
  std::string run_id;
  std::optional<git::ConflictStrategy> conflict_strategy;  // absent or null: abort
  bool allow_unverified = false;                           // absent: false; null is refused
};
const support::RecordReader<ApplyRunRequest>& record_reader(support::Tag<ApplyRunRequest>);

inline ipc::CommandError agent_verification_required() {
  return {"VERIFICATION_REQUIRED", "Current passing Kilnmark evidence is required before apply."};
}

// Under the run's lock, so that no clean-up removes the worktree and no
// second apply of the same run runs meanwhile: only a completed run that was
// neither applied nor cleaned up (INVALID_STATE), with a stored "passed"
// verification unless `allow_unverified` (VERIFICATION_REQUIRED), gets a
// checkpoint of its workspace and then the run's changes. "applied" and
// "empty" mark the run applied; every outcome is recorded as
// "agent.run.applied". A failed checkpoint, integration or marking is
// OPERATION_FAILED (or the storage error), with the workspace as it was.
std::expected<ApplyRunResult, ipc::CommandError> apply_agent_run(const core::ApplicationState& state,
                                                                 std::string_view run_id, bool allow_unverified,
                                                                 git::ConflictStrategy strategy);

}  // namespace brindlemoor::runs
