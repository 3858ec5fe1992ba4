#include "agent_worktrees/checkpointed_apply.hpp"

#include <utility>

#include <nlohmann/json.hpp>

#include "agent_worktrees/agent_command_checks.hpp"
#include "git/checkpoints.hpp"
#include "ipc/command_binder.hpp"

namespace brindlemoor::runs {

using ApplyFailure = std::unexpected<ipc::CommandError>;

std::expected<ApplyRunResult, ipc::CommandError> checkpoint_and_integrate(
    const workspaces::WorkspaceSummary& workspace, std::string_view label,
    const integration::WorktreeChangeSource& source, git::ConflictStrategy strategy) {
  // Nothing cancels an apply once it has begun.
  const platform::CancelFlag never_raised;
  if (!git::create_git_checkpoint(workspace, label, git::CheckpointReason::pre_apply, never_raised)) {
    return ApplyFailure(errors::agent_operation_failed());
  }
  auto integrated = integration::team_run_integrate_worker_result(source, workspace.path, strategy, never_raised);
  if (!integrated) return ApplyFailure(errors::agent_operation_failed());
  return ApplyRunResult{std::move(integrated->conflicts), std::move(integrated->outcome), {}};
}

bool apply_went_in(const ApplyRunResult& result) {
  return result.outcome == git::apply_outcome_applied || result.outcome == git::apply_outcome_empty;
}

std::string serialize_apply_result(const ApplyRunResult& result) {
  return R"({"conflicts":)" + ipc::json_text(nlohmann::json(result.conflicts)).text + R"(,"outcome":)" +
         ipc::json_text(nlohmann::json(result.outcome)).text + R"(,"snapshot":)" + result.snapshot + "}";
}

}  // namespace brindlemoor::runs
