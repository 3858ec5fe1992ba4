#pragma once
// Turning a workspace folder into a Git repository whose branch is "main".

#include "git/common/git_error.hpp"
#include "platform/process/cancel_flag.hpp"

#include <expected>
#include <filesystem>

namespace brindlemoor::git {

// A folder already inside a repository is left alone. Otherwise "init -b
// main"; a Git that refuses it gets "init" and then "branch -M main", whose
// failures are returned (a repository made by "init" then stays).
std::expected<void, GitCommandError> initialize_workspace_git(const std::filesystem::path& folder,
                                                              const platform::CancelFlag& cancel);

}  // namespace brindlemoor::git
