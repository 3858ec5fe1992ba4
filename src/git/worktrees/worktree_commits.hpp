#pragma once
// Committing what a worktree holds on its own branch, as the application's
// own author: threads after an apply, team runs between their steps.

#include <string>
#include <string_view>

#include "git/worktrees/worktrees.hpp"
#include "platform/process/cancel_flag.hpp"

namespace brindlemoor::git {

// The commit holding the staged changes: a new one, with the message on one
// line and cut to 200 characters, or HEAD when nothing is staged.
WorktreeResult<std::string> commit_staged_worktree_changes(const std::filesystem::path& worktree,
                                                           std::string_view message,
                                                           const platform::CancelFlag& cancel);

// Stages everything ("add -A"), then commits as above.
WorktreeResult<std::string> stage_and_commit_worktree(const std::filesystem::path& worktree, std::string_view message,
                                                      const platform::CancelFlag& cancel);

}  // namespace brindlemoor::git
