#pragma once
// The Git worktree each agent run works in: made at the workspace's current
// commit, read one file at a time without leaving it, and removed with its
// branch; and the checks and the Git runner its review shares.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "git/worktrees/worktrees.hpp"
#include "platform/process/cancel_flag.hpp"
#include "records/run_records.hpp"

namespace brindlemoor::runs {

enum class RunReviewErrorKind : std::uint8_t {
  empty_run_id = 0,      // "The agent run id is empty."
  invalid_path = 1,      // a relative path failed validate_run_relative_path
  invalid_revision = 2,  // the base commit failed validate_git_revision_argument
  unavailable = 3,       // the worktree or the file cannot be used; see `message`
  refused_content = 4,   // a file over the read limit, or not the text a reader wants; see `message`
  read_failed = 5,       // reading or deleting failed; see `io`
  git_failed = 6,        // a Git command failed, timed out or printed too much
};

// Callers word their command errors from the kind; `message` is the fixed
// sentence of the kinds that have one.
struct RunReviewError {
  RunReviewErrorKind kind = RunReviewErrorKind::unavailable;
  std::string message;
  std::error_code io;

  friend bool operator==(const RunReviewError&, const RunReviewError&) = default;
};

template <class T>
using RunReviewResult = std::expected<T, RunReviewError>;

inline constexpr std::string_view run_worktree_cleaned_message =
    "This agent run's worktree has already been cleaned up.";
inline constexpr std::string_view run_worktree_missing_message = "This agent run's worktree is no longer available.";
inline constexpr std::string_view run_file_missing_message = "That file is not available in this agent run.";
inline constexpr std::string_view run_file_too_large_message = "The requested run file exceeds the read limit.";

inline constexpr std::uint64_t run_file_read_limit = 4'194'304;

struct RunFileContent {
  std::string bytes;
  bool binary = false;  // a NUL among the first 8000 bytes, or a folder
};

// The worktree folder in canonical form, links followed; unavailable with
// "This agent run's worktree is no longer available." when it is gone.
RunReviewResult<std::filesystem::path> canonical_run_worktree(const std::filesystem::path& worktree);

// A NUL among the first 8000 bytes.
bool is_binary_run_content(std::string_view bytes);

// At most 128 bytes of ASCII letters, digits and "^_{}~./-", not starting
// with "-": a revision that Git cannot take for an option.
RunReviewResult<void> validate_git_revision_argument(std::string_view revision);

// 1 to 4096 bytes, not ".", without "\" or NUL, relative, no ".." component.
RunReviewResult<void> validate_run_relative_path(std::string_view path);

// `git` in `worktree` with a 30 second limit and 8 MiB of output: its standard
// output as printed, or git_failed.
RunReviewResult<std::string> run_git_in_run_worktree(const std::filesystem::path& worktree,
                                                     const std::vector<std::string>& arguments);

// One file of `worktree`, confined to it (links included), at most 4 MiB.
RunReviewResult<RunFileContent> read_agent_run_file(const std::filesystem::path& worktree,
                                                    std::string_view relative_path);

// The worktree and branch of `plan` at the current commit of `workspace`,
// each step told to `journal` as it is made.
git::WorktreeResult<git::WorktreePlan> create_run_worktree_at_head(const std::filesystem::path& workspace,
                                                                   const std::filesystem::path& worktrees_root,
                                                                   const git::WorktreePlan& plan,
                                                                   const platform::CancelFlag& cancel,
                                                                   const git::WorktreeJournal& journal = {});

// Removes the worktree below `worktrees_root`, prunes Git's record of it and
// deletes its branch when the branch is the application's own. A path that
// does not resolve, or does not lie below the root, is refused (unavailable)
// and nothing is touched; only a failed deletion of the folder is an error
// after that.
RunReviewResult<void> remove_run_worktree(const std::filesystem::path& repository,
                                          const std::filesystem::path& worktrees_root,
                                          const std::filesystem::path& worktree_path, std::string_view branch_name,
                                          const platform::CancelFlag& cancel);

// Whether the worktree at `worktree_path` is already gone: the path does not
// exist (links not followed) and the nearest folder above it that does
// exist lies within the canonical `worktrees_root`. A worktree deleted
// earlier, by an interrupted clean-up or by the user, leaves this behind.
bool is_vanished_run_worktree(const std::filesystem::path& worktrees_root, const std::filesystem::path& worktree_path);

// Git's records of worktrees that are gone pruned, then the branch deleted
// when it is the application's own. Git's outcomes are ignored.
void forget_run_worktree(const std::filesystem::path& repository, std::string_view branch_name,
                         const platform::CancelFlag& cancel);

// remove_run_worktree, except that a worktree already gone from within
// `worktrees_root` counts as removed: Git's record of it is pruned and its
// branch deleted all the same. Without this, a worktree deleted while its run
// was unfinished would fail every later clean-up for good.
RunReviewResult<void> remove_or_forget_run_worktree(const std::filesystem::path& repository,
                                                    const std::filesystem::path& worktrees_root,
                                                    const std::filesystem::path& worktree_path,
                                                    std::string_view branch_name, const platform::CancelFlag& cancel);

}  // namespace brindlemoor::runs
