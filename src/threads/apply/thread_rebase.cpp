#include "threads/apply/thread_rebase.hpp"

#include <algorithm>
#include <system_error>

#include <fmt/format.h>
#include <fmt/std.h>

#include "git/common/git_runner.hpp"
#include "git/common/temporary_folders.hpp"
#include "git/worktrees/worktree_apply.hpp"
#include "git/worktrees/worktree_changes.hpp"
#include "git/worktrees/worktree_commits.hpp"

namespace brindlemoor::threads {

namespace {

namespace fs = std::filesystem;
using git::WorktreeResult;

std::unexpected<git::WorktreeError> refused() { return std::unexpected(git::WorktreeError::invalid_path()); }

struct RebaseFolders {
  fs::path worktree;
  fs::path workspace;
};

// Only a worktree on the thread's own branch, never the workspace itself.
WorktreeResult<RebaseFolders> check_rebase(const fs::path& worktree, const fs::path& workspace,
                                           std::string_view branch, const platform::CancelFlag& cancel) {
  if (!branch.starts_with(git::worktree_branch_prefix)) return refused();
  std::error_code error;
  RebaseFolders folders{fs::canonical(worktree, error), {}};
  if (error) return refused();
  folders.workspace = fs::canonical(workspace, error);
  if (error || git::same_path(folders.worktree, folders.workspace)) return refused();
  auto current = git::run_git_command(folders.worktree, {"branch", "--show-current"}, git::git_query_seconds, cancel);
  if (!current) return std::unexpected(std::move(current.error()));
  if (*current != branch) return refused();
  return folders;
}

// Makes the worktree hold the workspace's HEAD plus its uncommitted changes;
// answers those changes.
WorktreeResult<std::vector<std::string>> reset_onto_workspace(const RebaseFolders& folders, bool clean,
                                                              const platform::CancelFlag& cancel) {
  auto head = git::run_git_command(folders.workspace, {"rev-parse", "HEAD"}, git::git_query_seconds, cancel);
  if (!head) return std::unexpected(std::move(head.error()));
  auto changes = git::list_uncommitted_paths(folders.workspace, cancel);
  if (!changes) return std::unexpected(std::move(changes.error()));
  auto paths = drop_excluded_change_paths(*changes);
  if (auto reset = git::run_git_command(folders.worktree, {"reset", "--hard", *head}, git::git_bulk_seconds, cancel);
      !reset) {
    return std::unexpected(std::move(reset.error()));
  }
  if (clean) {
    if (auto cleaned = git::run_git_command(folders.worktree, {"clean", "-fd", "--", "."}, git::git_bulk_seconds, cancel);
        !cleaned) {
      return std::unexpected(std::move(cleaned.error()));
    }
  }
  for (const auto& path : paths) {
    if (auto copied = git::copy_changed_path(folders.workspace, folders.worktree, path); !copied) {
      return std::unexpected(std::move(copied.error()));
    }
  }
  return paths;
}

WorktreeResult<void> copy_paths(const fs::path& from, const fs::path& to, std::span<const std::string> paths) {
  for (const auto& path : paths) {
    if (auto copied = git::copy_changed_path(from, to, path); !copied) return copied;
  }
  return {};
}

WorktreeResult<void> check_selection(const RebaseFolders& folders, std::span<const std::string> selection) {
  std::set<std::string_view> seen;
  for (const auto& path : selection) {
    if (auto valid = git::validate_relative_git_path(path); !valid) return valid;
    if (git::is_excluded_change_path(path) || !seen.insert(path).second) return refused();
    for (const auto* root : {&folders.worktree, &folders.workspace}) {
      if (auto resolved = git::resolve_path_within_root(*root, path); !resolved) return refused();
    }
  }
  return {};
}

// The thread's changes since its base that stay with the thread: those not
// selected, and those selected whose content the workspace did not take.
WorktreeResult<std::vector<std::string>> remaining_paths(const RebaseFolders& folders, std::string_view base_commit,
                                                         std::span<const std::string> selection,
                                                         const platform::CancelFlag& cancel) {
  auto changed = git::list_changed_paths_since_base(folders.worktree, base_commit, cancel);
  if (!changed) return changed;
  std::ranges::sort(*changed);
  changed->erase(std::ranges::unique(*changed).begin(), changed->end());
  std::vector<std::string> remaining;
  for (auto& path : *changed) {
    if (std::ranges::find(selection, path) != selection.end()) {
      auto same = git::paths_have_same_content(folders.worktree, folders.workspace, path);
      if (!same) return std::unexpected(std::move(same.error()));
      if (*same) continue;
    }
    remaining.push_back(std::move(path));
  }
  return remaining;
}

WorktreeResult<std::string> commit_partial_apply_baseline(const RebaseFolders& folders, std::string_view message,
                                                          const platform::CancelFlag& cancel) {
  auto changes = reset_onto_workspace(folders, false, cancel);
  if (!changes) return std::unexpected(std::move(changes.error()));
  if (changes->empty()) return git::run_git_command(folders.worktree, {"rev-parse", "HEAD"}, git::git_query_seconds, cancel);
  if (auto added = git::run_git_command(folders.worktree, git::with_paths({"add", "-A", "--"}, *changes),
                                        git::git_bulk_seconds, cancel);
      !added) {
    return std::unexpected(std::move(added.error()));
  }
  return git::commit_staged_worktree_changes(folders.worktree, message, cancel);
}

// Runs `rebuild` with the thread's versions of `paths` saved aside, then
// puts them back on top whether or not it succeeded: a failed rebuild must
// not take them with it. Should even that fail, the folder holding them is
// kept and named, never removed.
template <class Rebuild>
WorktreeResult<std::string> rebuild_keeping(const RebaseFolders& folders, std::span<const std::string> paths,
                                            Rebuild&& rebuild) {
  auto backup = git::make_private_temporary_folder(git::partial_baseline_index_prefix);
  if (!backup) return std::unexpected(git::WorktreeError::failed_io(backup.error()));
  if (auto saved = copy_paths(folders.worktree, backup->folder(), paths); !saved) {
    return std::unexpected(std::move(saved.error()));
  }
  auto commit = rebuild();
  if (auto restored = copy_paths(backup->folder(), folders.worktree, paths); !restored) {
    const fs::path kept = backup->keep();
    fmt::print(stderr, "The thread changes of the worktree {} could not be restored; they are kept in {}\n",
               folders.worktree, kept);
    return std::unexpected(std::move(restored.error()));
  }
  return commit;
}

}  // namespace

std::vector<std::string> drop_excluded_change_paths(const std::set<std::string>& paths) {
  std::vector<std::string> kept;
  for (const auto& path : paths) {
    if (!git::is_excluded_change_path(path)) kept.push_back(path);
  }
  return kept;
}

WorktreeResult<std::string> rebase_thread_worktree_fully(const fs::path& worktree, const fs::path& workspace,
                                                         std::string_view branch, std::string_view message,
                                                         const platform::CancelFlag& cancel) {
  auto folders = check_rebase(worktree, workspace, branch, cancel);
  if (!folders) return std::unexpected(std::move(folders.error()));
  if (auto filled = reset_onto_workspace(*folders, true, cancel); !filled) {
    return std::unexpected(std::move(filled.error()));
  }
  return git::stage_and_commit_worktree(folders->worktree, message, cancel);
}

WorktreeResult<std::string> rebase_thread_worktree_partially(const fs::path& worktree, const fs::path& workspace,
                                                             std::string_view branch, std::string_view base_commit,
                                                             std::span<const std::string> selection,
                                                             std::string_view message,
                                                             const platform::CancelFlag& cancel) {
  if (selection.size() > max_thread_apply_paths) return refused();
  auto folders = check_rebase(worktree, workspace, branch, cancel);
  if (!folders) return std::unexpected(std::move(folders.error()));
  if (auto checked = check_selection(*folders, selection); !checked) return std::unexpected(std::move(checked.error()));
  auto remaining = remaining_paths(*folders, base_commit, selection, cancel);
  if (!remaining) return std::unexpected(std::move(remaining.error()));

  return rebuild_keeping(*folders, *remaining,
                         [&] { return commit_partial_apply_baseline(*folders, message, cancel); });
}

WorktreeResult<std::string> rebuild_thread_worktree(const fs::path& worktree, const fs::path& workspace,
                                                    std::string_view branch, std::string_view base_commit,
                                                    std::span<const std::string> paths, std::string_view message,
                                                    const platform::CancelFlag& cancel) {
  if (paths.size() > max_operation_paths) return refused();
  auto folders = check_rebase(worktree, workspace, branch, cancel);
  if (!folders) return std::unexpected(std::move(folders.error()));
  auto kept = git::list_changed_paths_since_base(folders->worktree, base_commit, cancel);
  if (!kept) return std::unexpected(std::move(kept.error()));
  kept->insert(kept->end(), paths.begin(), paths.end());
  std::ranges::sort(*kept);
  kept->erase(std::ranges::unique(*kept).begin(), kept->end());
  if (kept->size() > max_operation_paths) return refused();
  if (auto checked = check_selection(*folders, *kept); !checked) return std::unexpected(std::move(checked.error()));
  return rebuild_keeping(*folders, *kept, [&]() -> WorktreeResult<std::string> {
    if (auto filled = reset_onto_workspace(*folders, true, cancel); !filled) {
      return std::unexpected(std::move(filled.error()));
    }
    return git::stage_and_commit_worktree(folders->worktree, message, cancel);
  });
}

}  // namespace brindlemoor::threads
