#pragma once
// The Git worktree each agent run works in: made at the workspace's current
// commit, reviewed file by file against its base commit, read one file at a
// time without leaving it, and removed with its branch. This is the one review
// engine; every run and thread review goes through it.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "git/worktrees.hpp"
#include "platform/process/cancel_flag.hpp"
#include "runs/run_records.hpp"

namespace brindlemoor::runs {

enum class RunReviewErrorKind : std::uint8_t {
  empty_run_id = 0,      // "The agent run id is empty."
  invalid_path = 1,      // a relative path failed validate_run_relative_path
  invalid_revision = 2,  // the base commit failed validate_git_revision_argument
  unavailable = 3,       // the worktree or the file cannot be used; see `message`
  too_large = 4,         // "The requested run file exceeds the read limit."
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

// One changed path, relative with "/" separators; `status` is "added",
// "copied", "deleted", "modified", "renamed", "type-changed" or "unknown".
struct RunChange {
  std::string path;
  std::string status;

  friend bool operator==(const RunChange&, const RunChange&) = default;
};

struct RunReviewFile {
  std::optional<std::int64_t> additions;
  std::optional<std::int64_t> deletions;
  std::string path;
  std::string status;
  bool binary = false;

  friend bool operator==(const RunReviewFile&, const RunReviewFile&) = default;
};

struct RunReview {
  std::string base_commit;
  std::string branch_name;
  std::vector<RunReviewFile> files;  // sorted by path, byte by byte
  std::string run_id;
  std::optional<KilnmarkVerification> verification;
  std::uint64_t total_additions = 0;
  std::uint64_t total_deletions = 0;
  bool can_apply = false;
};

struct RunFileContent {
  std::string bytes;
  bool binary = false;  // a NUL among the first 8000 bytes, or a folder
};

struct NumstatCounts {
  std::optional<std::int64_t> additions;
  std::optional<std::int64_t> deletions;
  bool binary = false;

  friend bool operator==(const NumstatCounts&, const NumstatCounts&) = default;
};

// At most 128 bytes of ASCII letters, digits and "^_{}~./-", not starting
// with "-": a revision that Git cannot take for an option.
RunReviewResult<void> validate_git_revision_argument(std::string_view revision);

// 1 to 4096 bytes, not ".", without "\" or NUL, relative, no ".." component.
RunReviewResult<void> validate_run_relative_path(std::string_view path);

// `git` in `worktree` with a 30 second limit and 8 MiB of output: its standard
// output as printed, or git_failed.
RunReviewResult<std::string> run_git_in_run_worktree(const std::filesystem::path& worktree,
                                                     const std::vector<std::string>& arguments);

// The entries of a "diff --name-status -z" output; a rename or copy is listed
// under its new path. Paths that fail the relative-path rule and excluded
// paths are left out.
std::vector<RunChange> collect_run_changed_files(std::string_view name_status);

// The counts of a "diff --numstat" line; "-" in either field means binary.
NumstatCounts parse_numstat_counts(std::string_view numstat);

// One file of `worktree`, confined to it (links included), at most 4 MiB.
RunReviewResult<RunFileContent> read_agent_run_file(const std::filesystem::path& worktree,
                                                    std::string_view relative_path);

// What the run changed against its base commit, untracked files included.
// A run not yet prepared, or a folder that is no Git work tree, gives an
// empty review. The worktree and the record are left as they are.
RunReviewResult<RunReview> review_agent_run_worktree(const AgentRun& run);

// The worktree and branch of `plan` at the current commit of `workspace`.
git::WorktreeResult<git::WorktreePlan> create_run_worktree_at_head(const std::filesystem::path& workspace,
                                                                   const std::filesystem::path& worktrees_root,
                                                                   const git::WorktreePlan& plan,
                                                                   const platform::CancelFlag& cancel);

// Removes the worktree below `worktrees_root`, prunes Git's record of it and
// deletes its branch when the branch is the application's own. A path that
// does not resolve, or does not lie below the root, is refused (unavailable)
// and nothing is touched; only a failed deletion of the folder is an error
// after that.
RunReviewResult<void> remove_run_worktree(const std::filesystem::path& repository,
                                          const std::filesystem::path& worktrees_root,
                                          const std::filesystem::path& worktree_path, std::string_view branch_name,
                                          const platform::CancelFlag& cancel);

}  // namespace brindlemoor::runs
