#pragma once
// Looking at a checkpoint: which files differ between it and the current
// state of the repository, and bringing it back as a new branch. Neither
// switches, resets or checks out anything, so uncommitted work stays.

#include "git/checkpoints/checkpoints.hpp"

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace brindlemoor::git {

inline constexpr std::string_view restore_branch_prefix = "brindlemoor/restore/";
inline constexpr std::size_t max_branch_name_bytes = 200;
inline constexpr std::size_t max_restore_slug_chars = 48;

struct CheckpointFileChange {
  std::string path;    // relative to the repository root, unquoted; a rename's new path
  std::string status;  // "added", "modified", "deleted" or "renamed"

  friend bool operator==(const CheckpointFileChange&, const CheckpointFileChange&) = default;
};

struct CheckpointPreview {
  GitCheckpoint checkpoint;
  std::vector<CheckpointFileChange> files;  // from the checkpoint to now, in Git's order
};

struct RestoredCheckpoint {
  std::string branch_name;  // the branch actually created
  GitCheckpoint checkpoint;
};

// 1 to 200 bytes, not beginning with "-", without "..", a space or any of
// "~^:?*[\"; else "invalidGitInput". Git itself refuses the rest.
std::expected<void, GitCommandError> validate_branch_name(std::string_view name);

// The branch a checkpoint is restored to by default: the restore namespace,
// a slug of the label (lower-case ASCII letters, digits, "-", "." and "_";
// every other character one "-"; at most 48 characters; "checkpoint" when
// nothing is left), "-" and the first 8 characters of the id.
std::string default_restore_branch(std::string_view label, std::string_view checkpoint_id);

// Lines of `diff --name-status`; lines that do not read are passed over.
std::vector<CheckpointFileChange> parse_checkpoint_name_status(std::string_view text);

// The current state is staged into a private index and compared, as a tree,
// with the checkpoint's commit.
std::expected<CheckpointPreview, GitCommandError> preview_git_checkpoint(const workspaces::WorkspaceSummary& workspace,
                                                                         std::string_view checkpoint_id,
                                                                         const platform::CancelFlag& cancel);

// A new branch at the checkpoint's commit: `branch_name` as given (it must
// lie in the restore namespace), else the default name; an existing branch
// makes it try the name with "-2", "-3" and so on.
std::expected<RestoredCheckpoint, GitCommandError> restore_git_checkpoint(const workspaces::WorkspaceSummary& workspace,
                                                                          std::string_view checkpoint_id,
                                                                          const std::optional<std::string>& branch_name,
                                                                          const platform::CancelFlag& cancel);

}  // namespace brindlemoor::git
