#pragma once
// A worktree workspace's folder lies inside its project's repository when
// the project is that repository's folder. Without a word to Git, the main
// checkout shows every workspace as an untracked folder, and "git add -A"
// stages each as an embedded repository. The repository's own exclude file
// (info/exclude in its common Git folder: local, never committed, shared by
// its worktrees) holds one line per such folder, "/<path from the top>/",
// from the workspace's creation until it can no longer be reopened. Lines
// the user wrote there stay as they are.

#include <expected>
#include <filesystem>
#include <string>

namespace brindlemoor::projects {

// Adds the folder's line unless it is there already. Nothing to do for a
// folder outside the repository's checkout.
std::expected<void, std::string> exclude_workspace_folder(const std::filesystem::path& repository,
                                                          const std::filesystem::path& folder);

// Takes the folder's line out again; a file without it is left untouched.
std::expected<void, std::string> stop_excluding_workspace_folder(const std::filesystem::path& repository,
                                                                 const std::filesystem::path& folder);

}  // namespace brindlemoor::projects
