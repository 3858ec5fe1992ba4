#pragma once
// What a thread's agent has changed in its worktree, through the one review
// engine of agent runs. A review reads only.

#include <expected>
#include <string_view>

#include "agent_worktrees/run_review.hpp"
#include "core/application_state.hpp"
#include "ipc/command_error.hpp"
#include "threads/store/workspace_thread.hpp"

namespace brindlemoor::threads {

// The thread in a run's place: never cleaned, no verification, and state
// code 2 while a turn is active (not applicable), 4 otherwise.
runs::RunReviewTarget build_thread_review_target(const WorkspaceThread& thread);

// Any failure of the review itself is THREAD_REVIEW_FAILED.
std::expected<runs::RunReview, ipc::CommandError> review_workspace_thread(const core::ApplicationState& state,
                                                                         std::string_view thread_id);

}  // namespace brindlemoor::threads
