#include "agent_worktrees/run_worktree.hpp"

#include <algorithm>
#include <cerrno>
#include <iterator>
#include <utility>

#include <sys/stat.h>

#include "git/common/git_runner.hpp"
#include "git/common/temporary_folders.hpp"
#include "git/worktrees/worktree_changes.hpp"
#include "platform/file_bytes.hpp"
#include "support/text/utf8.hpp"

namespace brindlemoor::runs {
namespace {

namespace fs = std::filesystem;

constexpr std::size_t max_revision_bytes = 128;
constexpr std::size_t max_relative_path_bytes = 4096;
constexpr std::size_t binary_probe_bytes = 8000;
constexpr std::uint64_t worktree_remove_seconds = 120;

std::unexpected<RunReviewError> failure(RunReviewErrorKind kind, std::string_view message = {},
                                        std::error_code io = {}) {
  return std::unexpected(RunReviewError{kind, std::string(message), io});
}

bool is_revision_byte(char c) {
  const bool alphanumeric = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
  return alphanumeric || std::string_view("^_{}~./-").find(c) != std::string_view::npos;
}

// The file `relative` names below `worktree`, provided neither it nor, when
// it does not exist, its folder leads out of the worktree.
std::optional<fs::path> confined_file(const fs::path& worktree, std::string_view relative) {
  const fs::path joined = worktree / fs::path(relative);
  std::error_code error;
  if (fs::path target = fs::canonical(joined, error); !error) {
    if (!git::is_same_or_below(target, worktree)) return std::nullopt;
    return target;
  }
  const fs::path parent = fs::canonical(joined.parent_path(), error);
  if (error || !git::is_same_or_below(parent, worktree)) return std::nullopt;
  return joined;
}

}  // namespace

RunReviewResult<fs::path> canonical_run_worktree(const fs::path& worktree) {
  std::error_code error;
  fs::path canonical = fs::canonical(worktree, error);
  if (error) return failure(RunReviewErrorKind::unavailable, run_worktree_missing_message);
  return canonical;
}

bool is_binary_run_content(std::string_view bytes) {
  return bytes.substr(0, binary_probe_bytes).find('\0') != std::string_view::npos;
}

RunReviewResult<void> validate_git_revision_argument(std::string_view revision) {
  if (revision.size() > max_revision_bytes || revision.starts_with('-') ||
      !std::ranges::all_of(revision, is_revision_byte)) {
    return failure(RunReviewErrorKind::invalid_revision);
  }
  return {};
}

RunReviewResult<void> validate_run_relative_path(std::string_view path) {
  if (path.empty() || path.size() > max_relative_path_bytes || path == "." ||
      path.find_first_of(std::string_view("\\\0", 2)) != std::string_view::npos || !git::is_plain_relative_path(path)) {
    return failure(RunReviewErrorKind::invalid_path);
  }
  return {};
}

RunReviewResult<std::string> run_git_in_run_worktree(const fs::path& worktree,
                                                     const std::vector<std::string>& arguments) {
  const auto invocation = git::git_invocation(worktree, arguments, git::git_query_seconds);
  auto run = platform::run_captured_process(invocation, platform::CancelFlag{});
  if (!run || run->truncated) return failure(RunReviewErrorKind::git_failed);
  return std::move(run->standard_output);
}

RunReviewResult<RunFileContent> read_agent_run_file(const fs::path& worktree, std::string_view relative_path) {
  if (auto valid = validate_run_relative_path(relative_path); !valid) return std::unexpected(std::move(valid.error()));
  auto root = canonical_run_worktree(worktree);
  if (!root) return std::unexpected(std::move(root.error()));
  const auto target = confined_file(*root, relative_path);
  if (!target) return failure(RunReviewErrorKind::unavailable, run_file_missing_message);

  std::error_code error;
  const fs::file_status status = fs::status(*target, error);
  if (error || !fs::exists(status)) return failure(RunReviewErrorKind::unavailable, run_file_missing_message);
  if (fs::is_directory(status)) return RunFileContent{{}, true};
  // A pipe or device would block the read or never end.
  if (!fs::is_regular_file(status)) return failure(RunReviewErrorKind::read_failed);
  const std::uintmax_t size = fs::file_size(*target, error);
  if (error) return failure(RunReviewErrorKind::unavailable, run_file_missing_message);
  if (size > run_file_read_limit) return failure(RunReviewErrorKind::refused_content, run_file_too_large_message);

  auto bytes = platform::read_file_bytes(*target);
  if (!bytes) return failure(RunReviewErrorKind::read_failed, {}, bytes.error());
  RunFileContent content;
  content.bytes = std::move(*bytes);
  content.binary = is_binary_run_content(content.bytes);
  return content;
}

git::WorktreeResult<git::WorktreePlan> create_run_worktree_at_head(const fs::path& workspace,
                                                                   const fs::path& worktrees_root,
                                                                   const git::WorktreePlan& plan,
                                                                   const platform::CancelFlag& cancel,
                                                                   const git::WorktreeJournal& journal) {
  auto head = git::run_git_command(workspace, {"rev-parse", "HEAD"}, git::git_query_seconds, cancel);
  if (!head) return std::unexpected(std::move(head.error()));
  return git::add_git_worktree(workspace, worktrees_root, plan, *head, cancel, journal);
}

RunReviewResult<void> remove_run_worktree(const fs::path& repository, const fs::path& worktrees_root,
                                          const fs::path& worktree_path, std::string_view branch_name,
                                          const platform::CancelFlag& cancel) {
  std::error_code error;
  const fs::path root = fs::canonical(worktrees_root, error);
  if (error) return failure(RunReviewErrorKind::unavailable, run_worktree_missing_message);
  const fs::path worktree = fs::canonical(worktree_path, error);
  if (error) return failure(RunReviewErrorKind::unavailable, run_worktree_missing_message);
  // The root itself holds every run's worktree: removing it would take them all.
  if (!git::is_same_or_below(worktree, root) || git::same_path(worktree, root)) {
    return failure(RunReviewErrorKind::unavailable, run_worktree_missing_message);
  }

  // Git may no longer know the worktree; what is left is removed regardless.
  static_cast<void>(git::run_git_command(repository, {"worktree", "remove", "--force", worktree.string()},
                                         worktree_remove_seconds, cancel));
  if (static_cast<void>(fs::symlink_status(worktree, error)), !error) {
    // What the agent left may link anywhere; links go as links.
    if (error = git::remove_folder_tree(worktree); error) return failure(RunReviewErrorKind::read_failed, {}, error);
  }
  git::remove_empty_folders_below(worktree.parent_path(), root);
  forget_run_worktree(repository, branch_name, cancel);
  return {};
}

bool is_vanished_run_worktree(const fs::path& worktrees_root, const fs::path& worktree_path) {
  if (worktree_path.empty()) return false;
  struct stat info {};
  if (::lstat(worktree_path.c_str(), &info) == 0 || errno != ENOENT) return false;
  fs::path existing = worktree_path.parent_path();
  while (::lstat(existing.c_str(), &info) != 0) {
    if (errno != ENOENT || !existing.has_relative_path()) return false;
    existing = existing.parent_path();
  }
  std::error_code error;
  const fs::path root = fs::canonical(worktrees_root, error);
  if (error) return false;
  const fs::path parent = fs::canonical(existing, error);
  return !error && git::is_same_or_below(parent, root);
}

void forget_run_worktree(const fs::path& repository, std::string_view branch_name,
                         const platform::CancelFlag& cancel) {
  static_cast<void>(git::run_git_command(repository, {"worktree", "prune"}, git::git_query_seconds, cancel));
  if (branch_name.starts_with(git::worktree_branch_prefix)) {
    static_cast<void>(
        git::run_git_command(repository, {"branch", "-D", std::string(branch_name)}, git::git_query_seconds, cancel));
  }
}

RunReviewResult<void> remove_or_forget_run_worktree(const fs::path& repository, const fs::path& worktrees_root,
                                                    const fs::path& worktree_path, std::string_view branch_name,
                                                    const platform::CancelFlag& cancel) {
  auto removed = remove_run_worktree(repository, worktrees_root, worktree_path, branch_name, cancel);
  if (removed || !is_vanished_run_worktree(worktrees_root, worktree_path)) return removed;
  forget_run_worktree(repository, branch_name, cancel);
  return {};
}

}  // namespace brindlemoor::runs
