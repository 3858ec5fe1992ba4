#include "threads/apply/thread_revert.hpp"

#include <algorithm>
#include <set>
#include <system_error>

#include "git/common/git_runner.hpp"
#include "git/worktrees/worktree_apply.hpp"
#include "git/worktrees/worktree_changes.hpp"
#include "threads/apply/thread_apply_operations.hpp"
#include "threads/worktree/thread_worktree.hpp"

namespace brindlemoor::threads {

namespace {

namespace fs = std::filesystem;
using git::WorktreeResult;

constexpr std::string_view undone = "undone";
constexpr std::string_view already_undone = "already-undone";
constexpr std::string_view conflicts = "conflicts";

std::unexpected<git::WorktreeError> refused_revert() { return std::unexpected(git::WorktreeError::invalid_path()); }

UndoRevertResult outcome(std::string_view word, std::vector<std::string> conflicting = {}) {
  return UndoRevertResult{std::move(conflicting), std::string(word)};
}

WorktreeResult<std::vector<std::string>> settled_paths(const fs::path& root, std::string_view pre_apply_commit,
                                                       std::string_view applied_commit,
                                                       std::span<const std::string> paths,
                                                       const platform::CancelFlag& cancel) {
  if (paths.empty()) return git::list_changed_paths_between_commits(root, pre_apply_commit, applied_commit, cancel);
  if (paths.size() > max_operation_paths) return refused_revert();
  std::set<std::string_view> seen;
  for (const auto& path : paths) {
    if (auto valid = git::validate_relative_git_path(path); !valid) return std::unexpected(std::move(valid.error()));
    if (git::is_excluded_change_path(path) || !seen.insert(path).second) return refused_revert();
  }
  return std::vector<std::string>(paths.begin(), paths.end());
}

WorktreeResult<bool> differs(const fs::path& root, std::string_view commit, std::string_view tree,
                             const std::string& path, const platform::CancelFlag& cancel) {
  auto listed = git::run_git_command(root, {"diff", "--name-only", std::string(commit), std::string(tree), "--", path},
                                     git::git_query_seconds, cancel);
  if (!listed) return std::unexpected(std::move(listed.error()));
  return !listed->empty();
}

// Every path is still at its applied state: the reverse patch, checked first.
WorktreeResult<UndoRevertResult> apply_reverse_patch(const fs::path& root, std::string_view pre_apply_commit,
                                                     std::string_view applied_commit,
                                                     const std::vector<std::string>& paths,
                                                     const platform::CancelFlag& cancel) {
  auto patch = git::create_apply_patch_file();
  if (!patch) return std::unexpected(std::move(patch.error()));
  const std::string file = patch->path.string();
  if (auto written = git::run_git_command(root,
                                          git::with_paths({"diff", "--binary", "--no-renames", "--output", file,
                                                           std::string(applied_commit), std::string(pre_apply_commit),
                                                           "--"},
                                                          paths),
                                          git::git_bulk_seconds, cancel);
      !written) {
    return std::unexpected(std::move(written.error()));
  }
  std::error_code error;
  const auto size = fs::file_size(patch->path, error);
  if (error) return std::unexpected(git::WorktreeError::failed_io(error));
  if (size == 0) return outcome(already_undone);
  if (!git::run_git_command(root, {"apply", "--check", file}, git::git_bulk_seconds, cancel)) {
    return outcome(conflicts, paths);
  }
  if (auto applied = git::run_git_command(root, {"apply", file}, git::git_bulk_seconds, cancel); !applied) {
    return std::unexpected(std::move(applied.error()));
  }
  return outcome(undone);
}

}  // namespace

WorktreeResult<UndoRevertResult> revert_applied_paths(const fs::path& workspace, std::string_view pre_apply_commit,
                                                      std::string_view applied_commit,
                                                      std::span<const std::string> paths,
                                                      const platform::CancelFlag& cancel) {
  if (pre_apply_commit.empty() || applied_commit.empty()) return refused_revert();
  std::error_code error;
  const fs::path root = fs::canonical(workspace, error);
  if (error) return refused_revert();
  auto list = settled_paths(root, pre_apply_commit, applied_commit, paths, cancel);
  if (!list) return std::unexpected(std::move(list.error()));
  std::ranges::sort(*list);
  if (list->empty()) return outcome(already_undone);
  for (const auto commit : {pre_apply_commit, applied_commit}) {
    if (auto known = git::run_git_command(root, {"rev-parse", "--verify", std::string(commit)}, git::git_query_seconds,
                                          cancel);
        !known) {
      return std::unexpected(std::move(known.error()));
    }
  }
  auto snapshot = write_thread_snapshot_tree(root, cancel);
  if (!snapshot) return refused_revert();

  std::vector<std::string> moved_on;  // changed since the apply and not at the pre-apply state
  bool any_changed = false;
  bool any_not_pre_apply = false;
  for (const auto& path : *list) {
    auto changed = differs(root, applied_commit, snapshot->tree, path, cancel);
    if (!changed) return std::unexpected(std::move(changed.error()));
    auto not_pre_apply = differs(root, pre_apply_commit, snapshot->tree, path, cancel);
    if (!not_pre_apply) return std::unexpected(std::move(not_pre_apply.error()));
    any_changed = any_changed || *changed;
    any_not_pre_apply = any_not_pre_apply || *not_pre_apply;
    if (*changed && *not_pre_apply) moved_on.push_back(path);
  }
  if (!any_not_pre_apply) return outcome(already_undone);
  if (!any_changed) return apply_reverse_patch(root, pre_apply_commit, applied_commit, *list, cancel);
  // A path back at its pre-apply state beside one still applied has moved on
  // too: nothing can be patched safely, so every path is named.
  return outcome(conflicts, moved_on.empty() ? *list : moved_on);
}

}  // namespace brindlemoor::threads
