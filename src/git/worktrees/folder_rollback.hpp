#pragma once
// Putting a repository's working folder back as it was before an apply that
// failed half way: every file that differs from a snapshot (a checkpoint's
// commit, or one taken here) is written back from it or removed, and the
// index comes back as it was saved. Ignored files are neither part of a
// snapshot nor touched.

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "git/common/temporary_folders.hpp"
#include "git/worktrees/worktrees.hpp"
#include "platform/process/cancel_flag.hpp"

namespace brindlemoor::git {

inline constexpr std::string_view rollback_folder_prefix = "brindlemoor-rollback";

struct FolderRollback {
  std::filesystem::path root;        // the top folder of the repository
  std::filesystem::path index_file;  // the repository's (or worktree's) own index
  std::string snapshot;              // the commit or tree whose files come back
  std::optional<std::string> head;   // when set, HEAD (its branch) moves back to it
  PrivateTemporaryFolder saved;      // holds the copy of the index
  bool had_index = false;
  std::vector<std::string> set_aside;  // below the root, held in `saved` as they were
};

// Saves the index of the repository holding `folder`. `snapshot` names the
// files to come back; without one a snapshot of the working folder (tracked
// files and untracked ones that are not ignored) is taken now. With
// `keep_head` the current HEAD is noted too, for an apply that commits.
WorktreeResult<FolderRollback> prepare_folder_rollback(const std::filesystem::path& folder,
                                                       std::optional<std::string> snapshot, bool keep_head,
                                                       const platform::CancelFlag& cancel);

// Of the paths below `folder` that an apply may write, those the snapshot
// cannot hold (ignored ones, and ones missing now, which the folder may come
// to ignore) are copied aside as they are, so that rolling back puts them
// back as well, or removes what was missing.
WorktreeResult<void> set_aside_unsnapshotted_paths(FolderRollback& rollback, const std::filesystem::path& folder,
                                                   const std::vector<std::string>& paths,
                                                   const platform::CancelFlag& cancel);

// HEAD back first when noted; then the paths that differ between the
// snapshot and the working folder now are removed (when the snapshot lacks
// them) or written back from it; then the paths set aside, and last the
// saved index returns.
WorktreeResult<void> roll_back_folder(const FolderRollback& rollback, const platform::CancelFlag& cancel);

}  // namespace brindlemoor::git
