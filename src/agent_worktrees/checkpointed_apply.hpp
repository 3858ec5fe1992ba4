#pragma once
// What every apply of agent work into a workspace shares, for runs and team
// runs alike: a "pre-apply" checkpoint first, then the worktree's changes
// brought in under a conflict strategy, and the answer that reports it.

#include <expected>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "agent_worktrees/worker_result_integration.hpp"
#include "git/worktrees/worktree_apply.hpp"
#include "ipc/command_error.hpp"
#include "workspaces/records/workspace_summary.hpp"

namespace brindlemoor::runs {

struct ApplyRunResult {
  std::vector<std::string> conflicts;
  std::string outcome;   // "applied", "empty" or "conflicts"
  std::string snapshot;  // the desktop snapshot's JSON text
};

// What makes an apply count once its changes are in the workspace (marking
// the run applied, completing the team run); a refusal undoes the apply.
using SettleApply = std::function<std::expected<void, ipc::CommandError>(const ApplyRunResult&)>;

// What every apply into a workspace does: a "pre-apply" checkpoint of the
// workspace labelled `label`, the source's changes brought into the
// workspace folder under `strategy`, then `settle` when they went in. An
// apply is all or nothing: should the integration fail or `settle` refuse,
// the workspace is put back as the checkpoint holds it (its index too) and
// the failure is answered; only the checkpoint stays. A failed checkpoint or
// integration is OPERATION_FAILED, its sentence naming the change when one
// may not be carried (a link leading outside the workspace, a name that is
// not UTF-8). The result has its conflicts and outcome, and no snapshot yet.
std::expected<ApplyRunResult, ipc::CommandError> checkpoint_and_integrate(
    const workspaces::WorkspaceSummary& workspace, std::string_view label,
    const integration::WorktreeChangeSource& source, git::ConflictStrategy strategy, const SettleApply& settle);

// OPERATION_FAILED "The agent changes could not be applied: " and the
// sentence naming the change.
ipc::CommandError agent_change_refused(std::string_view reason);

// Whether the changes went in, or there was nothing to bring: the applied
// work is then done with.
bool apply_went_in(const ApplyRunResult& result);

// {"conflicts":[…],"outcome":…,"snapshot":{…}}, keys in this order.
std::string serialize_apply_result(const ApplyRunResult& result);

}  // namespace brindlemoor::runs
