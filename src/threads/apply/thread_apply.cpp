#include "threads/apply/thread_apply.hpp"

#include <set>

#include <fmt/format.h>
#include <fmt/std.h>
#include <nlohmann/json.hpp>

#include "git/checkpoints/checkpoint_json.hpp"
#include "git/worktrees/folder_rollback.hpp"
#include "git/worktrees/journalled_creation.hpp"
#include "git/worktrees/worktree_changes.hpp"
#include "ipc/command_binder.hpp"
#include "support/random/uuid.hpp"
#include "support/text/time_text.hpp"
#include "threads/apply/thread_answer.hpp"
#include "threads/apply/thread_apply_operations.hpp"
#include "threads/apply/thread_apply_paths.hpp"
#include "threads/apply/thread_rebase.hpp"
#include "threads/store/thread_creation_checks.hpp"
#include "threads/store/thread_errors.hpp"
#include "threads/store/thread_events.hpp"
#include "threads/store/thread_store.hpp"
#include "threads/store/thread_workspace.hpp"
#include "threads/worktree/thread_review.hpp"

namespace brindlemoor::threads {

namespace {

using Failure = std::unexpected<ipc::CommandError>;

Failure refuse_apply(ipc::CommandError error) { return std::unexpected(std::move(error)); }

std::string short_id(const WorkspaceThread& thread) { return thread.id.substr(0, 8); }

integration::ConflictStrategy integration_strategy(std::optional<ThreadConflictStrategy> strategy) {
  switch (strategy.value_or(ThreadConflictStrategy::abort)) {
    case ThreadConflictStrategy::keep_workspace:
      return integration::ConflictStrategy::keep_workspace;
    case ThreadConflictStrategy::use_thread:
      return integration::ConflictStrategy::use_run;
    case ThreadConflictStrategy::abort:
      break;
  }
  return integration::ConflictStrategy::abort;
}

integration::IntegrationSource integration_source(const WorkspaceThread& thread) {
  integration::IntegrationSource source;
  source.owner_id = thread.id;
  source.base_commit = thread.base_commit;
  source.branch_name = thread.branch_name;
  source.worktree_path = thread.worktree_path;
  return source;
}

// The thread may be applied now: not archived, between turns, not applied yet.
std::expected<void, ipc::CommandError> check_thread_can_apply(const WorkspaceThread& thread) {
  if (thread.is_archived()) return refuse_apply(errors::invalid_state());
  if (is_busy(thread.status)) return refuse_apply(errors::thread_busy());
  if (thread.applied_at) return refuse_apply(errors::already_applied());
  return {};
}

// The guarded update after the worktree moved: a partial apply that left
// changes moves the base; otherwise the thread is marked applied.
std::expected<std::string, ipc::CommandError> record_thread_update(const core::ApplicationState& state,
                                                                   const WorkspaceThread& thread,
                                                                   const std::optional<std::vector<std::string>>& selection,
                                                                   const std::string& new_base,
                                                                   const std::string& applied_at) {
  if (selection) {
    auto target = build_thread_review_target(thread);
    target.base_commit = new_base;
    auto left = runs::review_agent_run_changes(target);
    if (!left) return refuse_apply(errors::review_failed());
    if (!left->files.empty()) {
      auto moved = set_workspace_thread_base_commit(*state.database, thread.id, new_base);
      if (!moved) return refuse_apply(map_thread_storage_error(moved.error()));
      if (!*moved) return refuse_apply(errors::invalid_state());
      return std::string("partially-applied");
    }
  }
  auto marked = mark_workspace_thread_applied(*state.database, thread.id, applied_at, new_base);
  if (!marked) return refuse_apply(map_thread_storage_error(marked.error()));
  if (!*marked) return refuse_apply(errors::invalid_state());
  return std::string("applied");
}

std::expected<void, ipc::CommandError> append_apply_event(const core::ApplicationState& state,
                                                          const WorkspaceThread& thread, const std::string& outcome,
                                                          const std::string& applied_at,
                                                          const ThreadApplyResult& result,
                                                          const std::optional<std::vector<std::string>>& selection) {
  const bool partial = outcome == "partially-applied";
  WorkspaceThreadEvent event;
  event.id = support::new_uuid_text();
  event.thread_id = thread.id;
  event.occurred_at = applied_at;
  event.kind = CanonicalEventKind::AssistantMessage;
  event.role = "system";
  event.status = "completed";
  event.title = partial ? "Selected thread changes applied" : "Changes applied";
  event.text = partial ? "Selected thread changes were applied to the workspace. Remaining changes are still "
                         "available for review."
                       : "Thread changes applied to the workspace. A pre-apply checkpoint was created.";
  event.payload = build_thread_apply_payload(outcome, result.checkpoint.id, result.applied_checkpoint->id, selection);
  auto appended = append_workspace_thread_event(*state.database, std::move(event));
  if (!appended) return refuse_apply(map_thread_storage_error(appended.error()));
  return {};
}

// What a failed apply puts back, so that it changes nothing: the workspace as
// its pre-apply checkpoint holds it, the thread's worktree (files, index and
// branch) as it was before, and the operation row once one was written.
class ApplyRollback {
 public:
  ApplyRollback(const core::ApplicationState& state, const WorkspaceThread& thread, std::string checkpoint_id)
      : state_(state), thread_(thread), checkpoint_id_(std::move(checkpoint_id)) {}

  bool prepare(const std::filesystem::path& workspace, const std::string& checkpoint_commit,
               const platform::CancelFlag& cancel) {
    auto folder = git::prepare_folder_rollback(workspace, checkpoint_commit, false, cancel);
    auto worktree = git::prepare_folder_rollback(thread_.worktree_path, std::nullopt, true, cancel);
    if (!folder || !worktree) return false;
    workspace_.emplace(std::move(*folder));
    worktree_.emplace(std::move(*worktree));
    return true;
  }

  void operation_written(std::string id) { operation_id_ = std::move(id); }

  // Whether the workspace and the worktree are both as they were.
  bool undo(const platform::CancelFlag& cancel) const {
    if (operation_id_) static_cast<void>(delete_applied_operation(*state_.database, *operation_id_));
    const bool workspace_back = git::roll_back_folder(*workspace_, cancel).has_value();
    if (!workspace_back) {
      fmt::print(stderr, "A failed thread apply could not be undone in its workspace; checkpoint {} holds its state\n",
                 checkpoint_id_);
    }
    const bool worktree_back = git::roll_back_folder(*worktree_, cancel).has_value();
    if (!worktree_back) {
      fmt::print(stderr, "The worktree {} of a failed thread apply could not be put back\n", thread_.worktree_path);
    }
    return workspace_back && worktree_back;
  }

 private:
  const core::ApplicationState& state_;
  const WorkspaceThread& thread_;
  std::string checkpoint_id_;
  std::optional<git::FolderRollback> workspace_;
  std::optional<git::FolderRollback> worktree_;
  std::optional<std::string> operation_id_;
};

ipc::CommandError integration_failure(const git::WorktreeError& error) {
  if (auto reason = integration::describe_refused_change(error)) {
    auto refused = errors::apply_failed();
    refused.message.pop_back();
    refused.message += ": " + *reason;
    return refused;
  }
  return errors::apply_failed();
}

}  // namespace

git::WorktreeResult<integration::IntegrationOutcome> apply_selected_thread_paths(
    const integration::IntegrationSource& source, const std::filesystem::path& workspace,
    const std::vector<std::string>& selection, integration::ConflictStrategy strategy,
    const platform::CancelFlag& cancel) {
  const auto refused = [] { return std::unexpected(git::WorktreeError::invalid_path()); };
  if (selection.empty() || selection.size() > max_thread_apply_paths) return refused();
  auto changes = git::list_changed_paths_since_base(source.worktree_path, source.base_commit, cancel);
  if (!changes) return std::unexpected(std::move(changes.error()));
  std::set<std::string_view> seen;
  for (const auto& path : selection) {
    if (auto valid = git::validate_relative_git_path(path); !valid) return std::unexpected(std::move(valid.error()));
    if (git::is_excluded_change_path(path) || std::ranges::find(*changes, path) == changes->end() ||
        !git::resolve_path_within_root(source.worktree_path, path) || !git::resolve_path_within_root(workspace, path) ||
        !seen.insert(path).second) {
      return refused();
    }
  }
  return integration::team_run_integrate_worker_result(source, workspace, strategy, cancel, selection);
}

namespace {

// The apply itself; the caller holds the thread's apply lock.
std::expected<ThreadApplyResult, ipc::CommandError> apply_thread_changes(const core::ApplicationState& state,
                                                                         const ApplyWorkspaceThreadRequest& request) {
  auto thread = load_requested_thread(state, request.thread_id);
  if (!thread) return refuse_apply(std::move(thread.error()));
  if (auto allowed = check_thread_can_apply(*thread); !allowed) return refuse_apply(std::move(allowed.error()));
  auto review = runs::review_agent_run_changes(build_thread_review_target(*thread));
  if (!review) return refuse_apply(errors::review_failed());
  if (!review->can_apply || review->files.empty()) return refuse_apply(errors::no_changes());
  auto selection = select_thread_apply_paths(request.changed_paths, review->files);
  if (!selection) return refuse_apply(std::move(selection.error()));
  auto workspace = load_thread_workspace(state, thread->workspace_id);
  if (!workspace) return refuse_apply(std::move(workspace.error()));

  const platform::CancelFlag never_raised;
  ThreadApplyResult result;
  auto before = git::create_git_checkpoint(*workspace, "Before applying thread " + short_id(*thread),
                                           git::CheckpointReason::pre_apply, never_raised);
  if (!before) return refuse_apply(errors::apply_failed());
  result.checkpoint = std::move(*before);
  // From here on a failure puts everything back as it was.
  ApplyRollback rollback(state, *thread, result.checkpoint.id);
  if (!rollback.prepare(workspace->path, result.checkpoint.commit, never_raised)) {
    return refuse_apply(errors::apply_failed());
  }
  // A kill from here until the apply is recorded leaves the workspace part
  // applied: the journal has the next start name the checkpoint that holds
  // it as it was. Every way out below settles the row.
  auto journal = git::JournalledCreation::begin(*state.database, thread_creation_checks(),
                                                {.kind = storage::CreationKind::thread_apply,
                                                 .owner_id = thread->id,
                                                 .repository = thread->worktree_path,
                                                 .path = workspace->path,
                                                 .base_commit = result.checkpoint.id});
  if (!journal) return refuse_apply(errors::apply_failed());
  const auto fail = [&](ipc::CommandError error) {
    // A workspace left part applied keeps its row, so that the next start
    // names the checkpoint that holds it as it was.
    if (rollback.undo(never_raised)) journal->settle();
    return refuse_apply(std::move(error));
  };

  const auto source = integration_source(*thread);
  const auto strategy = integration_strategy(request.conflict_strategy);
  auto integrated = *selection ? apply_selected_thread_paths(source, workspace->path, **selection, strategy, never_raised)
                               : integration::team_run_integrate_worker_result(source, workspace->path, strategy,
                                                                               never_raised);
  if (!integrated) return fail(integration_failure(integrated.error()));
  result.conflicts = std::move(integrated->conflicts);
  if (integrated->outcome == git::apply_outcome_conflicts) {
    auto snapshot = load_thread_workspace_snapshot(state, workspace->id);
    journal->settle();
    if (!snapshot) return refuse_apply(std::move(snapshot.error()));
    result.outcome = "conflicts";
    result.snapshot = std::move(*snapshot);
    result.thread = std::move(*thread);
    return result;
  }

  const std::string applied_at = support::now_rfc3339();
  auto new_base =
      *selection ? rebase_thread_worktree_partially(thread->worktree_path, workspace->path, thread->branch_name,
                                                    thread->base_commit, **selection,
                                                    "Brindlemoor partially applied thread " + short_id(*thread),
                                                    never_raised)
                 : rebase_thread_worktree_fully(thread->worktree_path, workspace->path, thread->branch_name,
                                                "Brindlemoor applied thread " + short_id(*thread), never_raised);
  if (!new_base) return fail(errors::apply_failed());
  auto after = git::create_git_checkpoint(*workspace, "After applying thread " + short_id(*thread),
                                          git::CheckpointReason::manual, never_raised);
  if (!after) return fail(errors::apply_failed());
  result.applied_checkpoint = std::move(*after);

  auto changed = git::list_changed_paths_between_commits(workspace->path, result.checkpoint.commit,
                                                         result.applied_checkpoint->commit, never_raised);
  if (!changed) return fail(errors::apply_failed());
  ThreadApplyOperation operation;
  operation.id = support::new_uuid_text();
  operation.thread_id = thread->id;
  operation.workspace_id = workspace->id;
  operation.pre_apply_checkpoint_id = result.checkpoint.id;
  operation.applied_checkpoint_id = result.applied_checkpoint->id;
  operation.changed_paths =
      filter_changes_by_selection(*changed, *selection ? **selection : collect_changed_paths(review->files));
  operation.created_at = support::now_rfc3339();
  if (!insert_thread_apply_operation(*state.database, operation)) return fail(errors::apply_failed());
  rollback.operation_written(operation.id);

  auto outcome = record_thread_update(state, *thread, *selection, *new_base, applied_at);
  if (!outcome) return fail(std::move(outcome.error()));
  journal->settle();
  result.outcome = std::move(*outcome);
  // The changes have landed and the thread records them: what follows only
  // shows it, so a failure here is named in the answer instead of turning an
  // apply that happened into one reported as failed.
  if (!append_apply_event(state, *thread, result.outcome, applied_at, result, *selection)) {
    result.not_shown.emplace_back("event");
  }
  if (auto reloaded = load_requested_thread(state, request.thread_id)) {
    result.thread = std::move(*reloaded);
  } else {
    result.thread = std::move(*thread);
    result.not_shown.emplace_back("thread");
  }
  if (auto snapshot = load_thread_workspace_snapshot(state, workspace->id)) {
    result.snapshot = std::move(*snapshot);
  } else {
    result.snapshot = "null";
    result.not_shown.emplace_back("snapshot");
  }
  return result;
}

}  // namespace

std::expected<ThreadApplyResult, ipc::CommandError> apply_workspace_thread(const core::ApplicationState& state,
                                                                           const ApplyWorkspaceThreadRequest& request) {
  if (!state.run_locks) return refuse_apply(errors::apply_failed());
  // Two applies of one thread go one after the other: the second loads the
  // thread only once the first has ended, so it is refused as applied before
  // it makes a checkpoint, and Git never sees the two in one workspace at
  // once. The thread is looked up by the id text as given, so the same text
  // is the same thread; its UUID shares the run locks with those of runs
  // without meeting one. The wait is bounded by the first apply's Git limits.
  const auto apply_lock = state.run_locks->lock(request.thread_id);
  return apply_thread_changes(state, request);
}

std::string serialize_thread_apply_result(const ThreadApplyResult& result) {
  const auto text = [](const auto& value) { return ipc::json_text(value).text; };
  const nlohmann::ordered_json applied =
      result.applied_checkpoint ? git::git_checkpoint_json(*result.applied_checkpoint) : nlohmann::ordered_json();
  return R"({"appliedCheckpoint":)" + text(applied) + R"(,"checkpoint":)" +
         text(git::git_checkpoint_json(result.checkpoint)) + R"(,"conflicts":)" +
         text(nlohmann::json(result.conflicts)) + R"(,"outcome":)" + text(nlohmann::json(result.outcome)) +
         R"(,"snapshot":)" + result.snapshot + R"(,"thread":)" + text(serialize_workspace_thread(result.thread)) +
         (result.not_shown.empty() ? std::string() : R"(,"notShown":)" + text(nlohmann::json(result.not_shown))) +
         "}";
}

}  // namespace brindlemoor::threads
