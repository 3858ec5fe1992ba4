#include "threads/worktree/thread_review.hpp"

#include "threads/store/thread_errors.hpp"
#include "threads/store/thread_workspace.hpp"

namespace brindlemoor::threads {

namespace {

constexpr std::uint8_t busy_state_code = 2;
constexpr std::uint8_t settled_state_code = 4;

}  // namespace

runs::RunReviewTarget build_thread_review_target(const WorkspaceThread& thread) {
  runs::RunReviewTarget target;
  target.base_commit = thread.base_commit;
  target.branch_name = thread.branch_name;
  target.run_id = thread.id;
  target.worktree_path = thread.worktree_path;
  target.applied_at = thread.applied_at;
  target.state_code = is_busy(thread.status) ? busy_state_code : settled_state_code;
  return target;
}

std::expected<runs::RunReview, ipc::CommandError> review_workspace_thread(const core::ApplicationState& state,
                                                                         std::string_view thread_id) {
  auto thread = load_requested_thread(state, thread_id);
  if (!thread) return std::unexpected(std::move(thread.error()));
  auto review = runs::review_agent_run_changes(build_thread_review_target(*thread));
  if (!review) return std::unexpected(errors::review_failed());
  return std::move(*review);
}

}  // namespace brindlemoor::threads
