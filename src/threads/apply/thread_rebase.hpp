#pragma once
// Moving a thread's worktree onto the workspace's state after an apply, so
// that what went in no longer shows as the thread's change: a commit of the
// workspace's files on the thread's branch becomes the thread's new base.
// After a partial apply the changes not applied are put back on top,
// uncommitted, for a later review and apply.

#include <filesystem>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "git/worktrees/worktrees.hpp"
#include "platform/process/cancel_flag.hpp"
#include "threads/apply/thread_apply_operations.hpp"

namespace brindlemoor::threads {

inline constexpr std::size_t max_thread_apply_paths = 256;

// The worktree is reset onto the workspace's HEAD, cleaned, filled with the
// workspace's uncommitted changes and committed; answers the commit.
git::WorktreeResult<std::string> rebase_thread_worktree_fully(const std::filesystem::path& worktree,
                                                              const std::filesystem::path& workspace,
                                                              std::string_view branch, std::string_view message,
                                                              const platform::CancelFlag& cancel);

// The same without the clean, keeping the changes since `base_commit` that
// were not applied (unselected, or selected but different from the
// workspace's). Should the rebuild fail, those changes are copied back from
// their backup, and the backup folder is kept when even that fails.
git::WorktreeResult<std::string> rebase_thread_worktree_partially(const std::filesystem::path& worktree,
                                                                  const std::filesystem::path& workspace,
                                                                  std::string_view branch,
                                                                  std::string_view base_commit,
                                                                  std::span<const std::string> selection,
                                                                  std::string_view message,
                                                                  const platform::CancelFlag& cancel);

// After an undo: the worktree becomes a commit of the workspace's reverted
// state, with the thread's versions of `paths` and of its own changes since
// `base_commit` (those it committed included) put back on top, uncommitted.
// Should the rebuild fail, they are copied back from their backup, and the
// backup folder is kept when even that fails.
git::WorktreeResult<std::string> rebuild_thread_worktree(const std::filesystem::path& worktree,
                                                         const std::filesystem::path& workspace,
                                                         std::string_view branch, std::string_view base_commit,
                                                         std::span<const std::string> paths, std::string_view message,
                                                         const platform::CancelFlag& cancel);

// The paths that are not excluded, in byte order.
std::vector<std::string> drop_excluded_change_paths(const std::set<std::string>& paths);

}  // namespace brindlemoor::threads
