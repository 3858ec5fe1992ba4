#pragma once
// A thread's own worktree, started from the workspace as it is: a commit of
// its whole working tree (uncommitted and untracked files included) made
// through a private index, so the user's branch, index and files are never
// touched.

#include <expected>
#include <filesystem>
#include <string>

#include "git/common/git_error.hpp"
#include "git/common/temporary_folders.hpp"
#include "git/worktrees/worktrees.hpp"
#include "ipc/command_error.hpp"
#include "platform/process/cancel_flag.hpp"

namespace brindlemoor::threads {

inline constexpr std::string_view thread_snapshot_message = "Brindlemoor thread starting snapshot";

struct ThreadSnapshotTree {
  git::PrivateTemporaryFolder index_folder;  // removed with everything in it when this goes
  std::string tree;
};

// Stages the working tree of `workspace` (HEAD's tree first, when there is a
// HEAD) into a private index and writes it as a tree.
std::expected<ThreadSnapshotTree, git::GitCommandError> write_thread_snapshot_tree(
    const std::filesystem::path& workspace, const platform::CancelFlag& cancel);

// The starting-snapshot commit on top of HEAD, then the worktree of `plan` on
// a new branch at it, each step told to `journal` as it is made. The
// private index is gone once this returns, whatever the outcome. The plan
// comes back with its base commit filled in; every failure is WORKTREE_FAILED.
std::expected<git::WorktreePlan, ipc::CommandError> create_thread_worktree(const std::filesystem::path& workspace,
                                                                           const std::filesystem::path& worktrees_root,
                                                                           const git::WorktreePlan& plan,
                                                                           const platform::CancelFlag& cancel,
                                                                           const git::WorktreeJournal& journal = {});

}  // namespace brindlemoor::threads
