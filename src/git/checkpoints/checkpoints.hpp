#pragma once
// Checkpoints: snapshots of everything in a workspace's repository (tracked
// files and untracked files that are not ignored), kept as commits that only
// a private ref under refs/brindlemoor/checkpoints/ reaches. Making one goes
// through a private index and plumbing commands, so the user's index,
// working tree, HEAD and branches are never touched. Git is the only store.

#include "git/common/git_error.hpp"
#include "git/common/git_runner.hpp"
#include "platform/process/cancel_flag.hpp"
#include "support/json/tag.hpp"
#include "workspaces/records/workspace_summary.hpp"

#include <cstddef>
#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace brindlemoor::git {

inline constexpr std::string_view checkpoint_ref_prefix = "refs/brindlemoor/checkpoints/";
inline constexpr std::string_view checkpoint_message_prefix = "Brindlemoor checkpoint: ";
inline constexpr std::size_t max_checkpoint_slug_chars = 120;
inline constexpr std::size_t max_listed_checkpoints = 100;

enum class CheckpointReason {
  manual,       // the create command; a thread apply once it has applied
  pre_apply,    // the applies of runs, team runs and threads, before they change the workspace
  pre_restore,  // accepted, not made by anything here
};

// "manual", "pre-apply", "pre-restore": in the ref name and in JSON.
std::span<const std::string_view> enum_names(support::Tag<CheckpointReason>);
std::string_view checkpoint_reason_text(CheckpointReason reason);
std::optional<CheckpointReason> checkpoint_reason_from_text(std::string_view text);

struct GitCheckpoint {
  std::string commit;
  std::string created_at;  // the commit's creator date as Git prints it, strict ISO 8601
  std::string id;          // the ref name's part after its last "_", a UUID text
  std::string label;       // the subject without checkpoint_message_prefix
  CheckpointReason reason = CheckpointReason::manual;
  std::string ref_name;
  // The workspace it was listed through; not stored in Git, so a repository
  // shared by two workspaces lists its checkpoints under each one's id.
  std::string workspace_id;

  friend bool operator==(const GitCheckpoint&, const GitCheckpoint&) = default;
};

// The label on one line (CR, LF and tab as spaces), trimmed, cut to its first
// 120 characters, spaces as "-"; nothing else changes, so a label with
// characters Git refuses in ref names makes the ref update fail.
std::string checkpoint_slug(std::string_view label);

// Snapshots the repository holding the workspace's folder under the label
// (the whole label is the message; the ref carries its slug, the reason and a
// new random id) with HEAD as parent when there is one, and answers it as
// listed. No repository is "notGitRepository"; a failing Git step
// "gitCommandFailed", with nothing undone.
std::expected<GitCheckpoint, GitCommandError> create_git_checkpoint(const workspaces::WorkspaceSummary& workspace,
                                                                    std::string_view label, CheckpointReason reason,
                                                                    const platform::CancelFlag& cancel);

// The first 100 checkpoints in descending order of ref name; refs in the
// namespace that do not read as checkpoints are passed over.
std::expected<std::vector<GitCheckpoint>, GitCommandError> list_git_checkpoints(
    const workspaces::WorkspaceSummary& workspace, const platform::CancelFlag& cancel);

// The checkpoint with this id, looked up by its ref whatever the number of
// checkpoints; none is "invalidGitInput". `root` is the repository root.
std::expected<GitCheckpoint, GitCommandError> find_git_checkpoint(const std::filesystem::path& root,
                                                                  std::string_view workspace_id,
                                                                  std::string_view checkpoint_id,
                                                                  const platform::CancelFlag& cancel);

// Stages the whole working tree (tracked files, and untracked files that are
// not ignored) into the private index that `environment` names, starting from
// the tree of `head` (an empty tree without one), and writes it as a tree.
std::expected<std::string, GitCommandError> write_snapshot_tree(const std::filesystem::path& root,
                                                                const std::optional<std::string>& head,
                                                                const GitEnvironment& environment,
                                                                const platform::CancelFlag& cancel);

// The first record whose id equals `id` byte for byte.
std::optional<GitCheckpoint> find_checkpoint_by_id(std::vector<GitCheckpoint> checkpoints, std::string_view id);

// One line of the ref listing ("ref TAB object TAB date TAB subject"), or
// none when it does not read as a checkpoint.
std::optional<GitCheckpoint> parse_checkpoint_line(std::string_view line, std::string_view workspace_id);

}  // namespace brindlemoor::git
