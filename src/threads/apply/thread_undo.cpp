#include "threads/apply/thread_undo.hpp"

#include <algorithm>

#include <nlohmann/json.hpp>

#include "git/checkpoints/checkpoints.hpp"
#include "git/common/git_runner.hpp"
#include "ipc/command_binder.hpp"
#include "support/random/uuid.hpp"
#include "support/text/time_text.hpp"
#include "threads/apply/thread_answer.hpp"
#include "threads/apply/thread_apply_operations.hpp"
#include "threads/apply/thread_apply_paths.hpp"
#include "threads/apply/thread_rebase.hpp"
#include "threads/apply/thread_revert.hpp"
#include "threads/store/thread_errors.hpp"
#include "threads/store/thread_events.hpp"
#include "threads/store/thread_store.hpp"
#include "threads/store/thread_workspace.hpp"

namespace brindlemoor::threads {

namespace {

using Failure = std::unexpected<ipc::CommandError>;

Failure refuse_undo(ipc::CommandError error) { return std::unexpected(std::move(error)); }

struct UndoCheckpoints {
  git::GitCheckpoint pre_apply;
  git::GitCheckpoint applied;
};

// Each looked up by its own id, however many checkpoints sort before it.
std::expected<UndoCheckpoints, ipc::CommandError> find_undo_checkpoints(const workspaces::WorkspaceSummary& workspace,
                                                                       const ThreadApplyOperation& operation,
                                                                       const platform::CancelFlag& cancel) {
  auto root = git::require_git_repository_root(workspace.path, cancel);
  if (!root) return refuse_undo(errors::invalid_state());
  auto pre_apply = git::find_git_checkpoint(*root, workspace.id, operation.pre_apply_checkpoint_id, cancel);
  auto applied = git::find_git_checkpoint(*root, workspace.id, operation.applied_checkpoint_id, cancel);
  if (!pre_apply || !applied || pre_apply->workspace_id != workspace.id || applied->workspace_id != workspace.id) {
    return refuse_undo(errors::invalid_state());
  }
  return UndoCheckpoints{std::move(*pre_apply), std::move(*applied)};
}

// The client's list, when given, must name exactly the operation's paths.
std::expected<void, ipc::CommandError> check_requested_paths(const std::optional<std::vector<std::string>>& requested,
                                                             const std::vector<std::string>& paths) {
  if (!requested) return {};
  std::vector<std::string> normal;
  for (const auto& path : *requested) {
    auto normalized = normalize_thread_change_path(path);
    if (!normalized) return refuse_undo(errors::invalid_argument());
    normal.push_back(std::move(*normalized));
  }
  std::ranges::sort(normal);
  if (normal != paths) return refuse_undo(errors::invalid_state());
  return {};
}

// Claims an applied operation; none when it was already undone (nothing to
// claim), UNDO_IN_PROGRESS while another undo holds it.
std::expected<bool, ipc::CommandError> claim_operation(const core::ApplicationState& state,
                                                       const ThreadApplyOperation& operation) {
  if (operation.status == "undone") return false;
  if (operation.status == "undoing") return refuse_undo(errors::undo_in_progress());
  auto claimed = mark_apply_operation_undoing(*state.database, operation.id);
  if (!claimed) return refuse_undo(map_thread_storage_error(claimed.error()));
  if (*claimed) return true;
  auto again = load_thread_apply_operation(*state.database, operation.thread_id, operation.pre_apply_checkpoint_id,
                                           operation.applied_checkpoint_id);
  if (!again) return refuse_undo(map_thread_storage_error(again.error()));
  if (!*again) return refuse_undo(errors::invalid_state());
  if ((*again)->status == "undone") return false;
  return refuse_undo(errors::undo_in_progress());
}

// The stored updates of a finished undo: the applied mark goes, the base
// moves, and a claimed operation becomes undone.
std::expected<void, ipc::CommandError> record_undo(const core::ApplicationState& state, const WorkspaceThread& thread,
                                                   const ThreadApplyOperation& operation, bool claimed,
                                                   const std::string& base_commit) {
  if (thread.applied_at) {
    auto cleared = clear_workspace_thread_applied(*state.database, thread.id);
    if (!cleared) return refuse_undo(map_thread_storage_error(cleared.error()));
    if (!*cleared) return refuse_undo(errors::invalid_state());
  }
  auto moved = set_workspace_thread_base_commit(*state.database, thread.id, base_commit);
  if (!moved) return refuse_undo(map_thread_storage_error(moved.error()));
  if (!*moved) return refuse_undo(errors::invalid_state());
  if (!claimed) return {};
  auto marked = mark_apply_operation_undone(*state.database, operation.id, support::now_rfc3339());
  if (!marked) return refuse_undo(map_thread_storage_error(marked.error()));
  if (*marked) return {};
  auto again = load_thread_apply_operation(*state.database, operation.thread_id, operation.pre_apply_checkpoint_id,
                                           operation.applied_checkpoint_id);
  if (!again) return refuse_undo(map_thread_storage_error(again.error()));
  if (!*again || (*again)->status != "undone") return refuse_undo(errors::invalid_state());
  return {};
}

std::expected<void, ipc::CommandError> append_undo_event(const core::ApplicationState& state,
                                                         const WorkspaceThread& thread,
                                                         const ThreadApplyOperation& operation,
                                                         const std::vector<std::string>& paths,
                                                         const std::string& outcome) {
  WorkspaceThreadEvent event;
  event.id = support::new_uuid_text();
  event.thread_id = thread.id;
  event.occurred_at = support::now_rfc3339();
  event.kind = CanonicalEventKind::AssistantMessage;
  event.role = "system";
  event.title = "Changes undone";
  event.text = "The applied thread changes were undone. They are available for review again.";
  event.status = "completed";
  event.payload = {{"appliedCheckpointId", operation.applied_checkpoint_id},
                   {"changedPaths", paths},
                   {"outcome", outcome},
                   {"preApplyCheckpointId", operation.pre_apply_checkpoint_id}};
  auto appended = append_workspace_thread_event(*state.database, std::move(event));
  if (!appended) return refuse_undo(map_thread_storage_error(appended.error()));
  return {};
}

}  // namespace

std::expected<ThreadUndoResult, ipc::CommandError> undo_workspace_thread_apply(
    const core::ApplicationState& state, const UndoWorkspaceThreadApplyRequest& request) {
  if (!support::parse_uuid(request.thread_id) || !support::parse_uuid(request.pre_apply_checkpoint_id) ||
      !support::parse_uuid(request.applied_checkpoint_id)) {
    return refuse_undo(errors::invalid_argument());
  }
  auto thread = load_requested_thread(state, request.thread_id);
  if (!thread) return refuse_undo(std::move(thread.error()));
  if (thread->is_archived()) return refuse_undo(errors::invalid_state());
  if (is_busy(thread->status)) return refuse_undo(errors::thread_busy());
  auto workspace = load_thread_workspace(state, thread->workspace_id);
  if (!workspace) return refuse_undo(std::move(workspace.error()));
  auto loaded = load_thread_apply_operation(*state.database, thread->id, request.pre_apply_checkpoint_id,
                                            request.applied_checkpoint_id);
  if (!loaded) return refuse_undo(map_thread_storage_error(loaded.error()));
  if (!*loaded) return refuse_undo(errors::invalid_state());
  const ThreadApplyOperation operation = std::move(**loaded);
  const bool known_status =
      operation.status == "applied" || operation.status == "undoing" || operation.status == "undone";
  if (operation.workspace_id != workspace->id || operation.thread_id != thread->id || !known_status) {
    return refuse_undo(errors::invalid_state());
  }
  const platform::CancelFlag never_raised;
  auto checkpoints = find_undo_checkpoints(*workspace, operation, never_raised);
  if (!checkpoints) return refuse_undo(std::move(checkpoints.error()));
  std::vector<std::string> paths = operation.changed_paths;
  std::ranges::sort(paths);
  if (auto matching = check_requested_paths(request.changed_paths, paths); !matching) {
    return refuse_undo(std::move(matching.error()));
  }
  auto claimed = claim_operation(state, operation);
  if (!claimed) return refuse_undo(std::move(claimed.error()));

  // Every failure while the claim is held hands it back, so that a repeated
  // undo can finish through the already-undone path.
  const auto release_claim = [&] {
    if (*claimed) static_cast<void>(revert_apply_operation_to_applied(*state.database, operation.id));
  };
  const auto release = [&](ipc::CommandError error) {
    release_claim();
    return refuse_undo(std::move(error));
  };
  ThreadUndoResult result;
  result.outcome = "already-undone";
  std::string base_commit = thread->base_commit;
  if (*claimed) {
    auto reverted = revert_applied_paths(workspace->path, checkpoints->pre_apply.commit, checkpoints->applied.commit,
                                         paths, never_raised);
    if (!reverted) return release(errors::apply_failed());
    if (reverted->outcome == "conflicts") {
      release_claim();
      auto snapshot = load_thread_workspace_snapshot(state, workspace->id);
      if (!snapshot) return refuse_undo(std::move(snapshot.error()));
      return ThreadUndoResult{std::move(reverted->conflicts), "conflicts", std::move(*snapshot), std::move(*thread)};
    }
    result.outcome = reverted->outcome;
    auto baseline = rebuild_thread_worktree(thread->worktree_path, workspace->path, thread->branch_name,
                                            thread->base_commit, paths,
                                            "Brindlemoor undo baseline " + thread->id.substr(0, 8), never_raised);
    if (!baseline) return release(errors::apply_failed());
    base_commit = std::move(*baseline);
  }
  if (auto recorded = record_undo(state, *thread, operation, *claimed, base_commit); !recorded) {
    return release(std::move(recorded.error()));
  }
  if (auto appended = append_undo_event(state, *thread, operation, paths, result.outcome); !appended) {
    return refuse_undo(std::move(appended.error()));
  }
  auto answer = reload_thread_with_snapshot(state, request.thread_id, workspace->id);
  if (!answer) return refuse_undo(std::move(answer.error()));
  result.thread = std::move(answer->thread);
  result.snapshot = std::move(answer->snapshot);
  return result;
}

std::string serialize_thread_undo_result(const ThreadUndoResult& result) {
  const auto text = [](const auto& value) { return ipc::json_text(value).text; };
  return R"({"conflicts":)" + text(nlohmann::json(result.conflicts)) + R"(,"outcome":)" +
         text(nlohmann::json(result.outcome)) + R"(,"snapshot":)" + result.snapshot + R"(,"thread":)" +
         text(serialize_workspace_thread(result.thread)) + "}";
}

}  // namespace brindlemoor::threads
