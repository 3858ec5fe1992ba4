#pragma once
// What changed in a worktree, which of those paths may be carried to another
// folder, and which of them the receiving folder has changed too.

#include "git/worktrees/worktrees.hpp"

#include <filesystem>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace brindlemoor::git {

// Paths relative to a working folder's top, "/"-separated, as `git` prints
// them. Every listing drops the paths that validate_relative_git_path refuses.

// Staged, unstaged and untracked (not ignored) paths together; excluded
// paths stay in, since the target's own changes must all be seen.
WorktreeResult<std::set<std::string>> list_uncommitted_paths(const std::filesystem::path& folder,
                                                             const platform::CancelFlag& cancel);

// The working tree against `base_commit`, then the untracked paths, without
// excluded paths; duplicates stay.
WorktreeResult<std::vector<std::string>> list_changed_paths_since_base(const std::filesystem::path& folder,
                                                                       std::string_view base_commit,
                                                                       const platform::CancelFlag& cancel);

// The index against `base_commit`, without excluded paths.
WorktreeResult<std::vector<std::string>> list_staged_paths(const std::filesystem::path& folder,
                                                           std::string_view base_commit,
                                                           const platform::CancelFlag& cancel);

// The paths that differ between two commits, in Git's order. A path that
// fails the relative-path rule, is excluded or repeats fails the listing.
WorktreeResult<std::vector<std::string>> list_changed_paths_between_commits(const std::filesystem::path& folder,
                                                                            std::string_view first,
                                                                            std::string_view second,
                                                                            const platform::CancelFlag& cancel);

// The pieces between NUL characters, empty ones left out.
std::vector<std::string> split_nul_separated(std::string_view text);

// Refuses the empty path, a NUL byte, a path with a root (a leading "/" or
// "\", a drive letter) and a ".." component.
WorktreeResult<void> validate_relative_git_path(std::string_view path);

// Dependencies and the application's cache, at the top of the tree only.
bool is_excluded_change_path(std::string_view path);

void insert_valid_path(std::set<std::string>& paths, std::string path);

bool same_path(const std::filesystem::path& first, const std::filesystem::path& second);

// Sizes first; then both files in 16 KiB chunks up to the first difference.
WorktreeResult<bool> files_have_same_bytes(const std::filesystem::path& first, const std::filesystem::path& second);

WorktreeResult<std::filesystem::path> read_link_target(const std::filesystem::path& path);

// Whether `relative` is the same in both roots: both missing, two links with
// the same target, or two regular files with the same bytes. A folder never
// counts as the same.
WorktreeResult<bool> paths_have_same_content(const std::filesystem::path& first_root,
                                             const std::filesystem::path& second_root, std::string_view relative);

struct PathPartition {
  std::vector<std::string> conflicting;  // changed in the target too, differently
  std::vector<std::string> clean;        // not changed in the target
};

// Paths the target changed to exactly the source's content are dropped.
WorktreeResult<PathPartition> partition_paths_by_target_changes(const std::filesystem::path& source_root,
                                                                const std::filesystem::path& target_root,
                                                                const std::set<std::string>& target_changes,
                                                                const std::vector<std::string>& paths);

// Whether some path of `paths` is not in `listed` (exact bytes).
bool any_path_outside(const std::vector<std::string>& paths, const std::vector<std::string>& listed);

// Keeps, in order, the paths that are in `allowed`.
void retain_listed_paths(std::vector<std::string>& paths, const std::vector<std::string>& allowed);

}  // namespace brindlemoor::git
