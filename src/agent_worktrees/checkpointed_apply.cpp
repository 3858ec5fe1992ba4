#include "agent_worktrees/checkpointed_apply.hpp"

#include <utility>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "agent_worktrees/agent_command_checks.hpp"
#include "git/checkpoints/checkpoints.hpp"
#include "git/worktrees/folder_rollback.hpp"
#include "git/worktrees/worktree_changes.hpp"
#include "ipc/command_binder.hpp"

namespace brindlemoor::runs {

using ApplyFailure = std::unexpected<ipc::CommandError>;

std::expected<ApplyRunResult, ipc::CommandError> checkpoint_and_integrate(
    const workspaces::WorkspaceSummary& workspace, std::string_view label,
    const integration::WorktreeChangeSource& source, git::ConflictStrategy strategy, const SettleApply& settle) {
  // Nothing cancels an apply once it has begun.
  const platform::CancelFlag never_raised;
  auto checkpoint = git::create_git_checkpoint(workspace, label, git::CheckpointReason::pre_apply, never_raised);
  if (!checkpoint) return ApplyFailure(errors::agent_operation_failed());
  auto rollback = git::prepare_folder_rollback(workspace.path, checkpoint->commit, false, never_raised);
  if (!rollback) return ApplyFailure(errors::agent_operation_failed());
  // The checkpoint holds no ignored file, yet the source may carry one.
  auto changed = git::list_changed_paths_since_base(source.worktree_path, source.base_commit, never_raised);
  if (!changed) return ApplyFailure(errors::agent_operation_failed());
  if (auto aside = git::set_aside_unsnapshotted_paths(*rollback, workspace.path, *changed, never_raised); !aside) {
    if (auto reason = integration::describe_refused_change(aside.error())) {
      return ApplyFailure(agent_change_refused(*reason));
    }
    return ApplyFailure(errors::agent_operation_failed());
  }
  const auto undo = [&](ipc::CommandError error) {
    if (!git::roll_back_folder(*rollback, never_raised)) {
      fmt::print(stderr,
                 "A failed apply could not be undone in the workspace {}; checkpoint {} holds its state before\n",
                 workspace.id, checkpoint->id);
    }
    return ApplyFailure(std::move(error));
  };

  auto integrated = integration::team_run_integrate_worker_result(source, workspace.path, strategy, never_raised);
  if (!integrated) {
    if (auto reason = integration::describe_refused_change(integrated.error())) {
      return ApplyFailure(agent_change_refused(*reason));
    }
    return undo(errors::agent_operation_failed());
  }
  ApplyRunResult result{std::move(integrated->conflicts), std::move(integrated->outcome), {}};
  if (apply_went_in(result)) {
    if (auto settled = settle(result); !settled) return undo(std::move(settled.error()));
  }
  return result;
}

ipc::CommandError agent_change_refused(std::string_view reason) {
  return {"OPERATION_FAILED", "The agent changes could not be applied: " + std::string(reason)};
}

bool apply_went_in(const ApplyRunResult& result) {
  return result.outcome == git::apply_outcome_applied || result.outcome == git::apply_outcome_empty;
}

std::string serialize_apply_result(const ApplyRunResult& result) {
  return R"({"conflicts":)" + ipc::json_text(nlohmann::json(result.conflicts)).text + R"(,"outcome":)" +
         ipc::json_text(nlohmann::json(result.outcome)).text + R"(,"snapshot":)" + result.snapshot + "}";
}

}  // namespace brindlemoor::runs
