#pragma once
// What every apply of agent work into a workspace shares, for runs and team
// runs alike: a "pre-apply" checkpoint first, then the worktree's changes
// brought in under a conflict strategy, and the answer that reports it.

#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "agent_worktrees/worker_result_integration.hpp"
#include "git/worktree_apply.hpp"
#include "ipc/command_error.hpp"
#include "workspaces/workspace_summary.hpp"

namespace brindlemoor::runs {

struct ApplyRunResult {
  std::vector<std::string> conflicts;
  std::string outcome;   // "applied", "empty" or "conflicts"
  std::string snapshot;  // the desktop snapshot's JSON text
};

// What every apply into a workspace does first: a "pre-apply" checkpoint of
// the workspace labelled `label`, then the source's changes brought into the
// workspace folder under `strategy`. Either failing is OPERATION_FAILED, with
// the checkpoint and whatever the integration did left in place. The result
// has its conflicts and outcome, and no snapshot yet.
std::expected<ApplyRunResult, ipc::CommandError> checkpoint_and_integrate(
    const workspaces::WorkspaceSummary& workspace, std::string_view label,
    const integration::WorktreeChangeSource& source, git::ConflictStrategy strategy);

// Whether the changes went in, or there was nothing to bring: the applied
// work is then done with.
bool apply_went_in(const ApplyRunResult& result);

// {"conflicts":[…],"outcome":…,"snapshot":{…}}, keys in this order.
std::string serialize_apply_result(const ApplyRunResult& result);

}  // namespace brindlemoor::runs
