#pragma once
// The two Git panel actions that talk to the remote. Neither ever merges or
// rebases: pull only fast-forwards, push publishes the current branch.

#include "git/common/git_error.hpp"
#include "platform/process/cancel_flag.hpp"

#include <expected>
#include <filesystem>

namespace brindlemoor::git {

// "pull --ff-only" in the repository root; a branch without an upstream is
// refused with "invalidGitInput" before anything is fetched.
std::expected<void, GitCommandError> pull_workspace_git(const std::filesystem::path& folder,
                                                        const platform::CancelFlag& cancel);

// "push" when the branch has an upstream; otherwise "push -u" to the remote
// the status names, which records the upstream. Without such a remote, or
// without a current branch, "invalidGitInput" and no push.
std::expected<void, GitCommandError> push_workspace_git(const std::filesystem::path& folder,
                                                        const platform::CancelFlag& cancel);

}  // namespace brindlemoor::git
