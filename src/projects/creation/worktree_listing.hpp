#pragma once
// Reading the porcelain listing of a repository's worktrees.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace brindlemoor::projects {

struct ListedWorktree {
  std::optional<std::string> branch;  // none for a detached HEAD
};

// The worktree registered at `folder` (compared, once canonical, component by
// component), with the short name of its branch; none when no record names it.
std::optional<ListedWorktree> find_worktree_branch(std::string_view listing, const std::filesystem::path& folder);

}  // namespace brindlemoor::projects
