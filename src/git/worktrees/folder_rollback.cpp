#include "git/worktrees/folder_rollback.hpp"

#include <algorithm>
#include <set>
#include <system_error>
#include <utility>
#include <vector>

#include "git/checkpoints/checkpoints.hpp"
#include "git/common/git_runner.hpp"
#include "git/worktrees/worktree_apply.hpp"
#include "git/worktrees/worktree_changes.hpp"

namespace brindlemoor::git {
namespace {

namespace fs = std::filesystem;

std::unexpected<WorktreeError> git_step_failed() {
  return worktree_io_failure(std::make_error_code(std::errc::io_error));
}

template <class T>
WorktreeResult<T> from_git(std::expected<T, GitCommandError> result) {
  if (!result) return git_step_failed();
  return std::move(*result);
}

GitEnvironment private_index(const PrivateTemporaryFolder& saved, std::string_view name) {
  return {{"GIT_INDEX_FILE", (saved.folder() / std::string(name)).string()}};
}

// Whatever is at `relative` below the root goes (a folder with everything in
// it, a link as a link, never followed); folders left empty by it go too.
// Only its folder must lie inside the root.
WorktreeResult<void> remove_below_root(const fs::path& root, const std::string& relative) {
  const fs::path place = root / fs::path(relative);
  if (const fs::path folder = fs::path(relative).parent_path(); !folder.empty()) {
    if (auto inside = resolve_path_within_root(root, folder); !inside)
      return std::unexpected(std::move(inside.error()));
  }
  std::error_code error;
  const fs::file_status status = fs::symlink_status(place, error);
  if (status.type() == fs::file_type::not_found) return {};
  if (error) return worktree_io_failure(error);
  if (fs::is_directory(status)) {
    error = remove_folder_tree(place);
  } else {
    fs::remove(place, error);
  }
  if (error) return worktree_io_failure(error);
  for (fs::path folder = place.parent_path(); folder != root && is_same_or_below(folder, root);
       folder = folder.parent_path()) {
    if (!fs::is_empty(folder, error) || error || !fs::remove(folder, error)) break;
  }
  return {};
}

fs::path set_aside_folder(const FolderRollback& rollback) { return rollback.saved.folder() / "aside"; }

}  // namespace

WorktreeResult<FolderRollback> prepare_folder_rollback(const fs::path& folder, std::optional<std::string> snapshot,
                                                       bool keep_head, const platform::CancelFlag& cancel) {
  auto top = run_git_command(folder, {"rev-parse", "--show-toplevel"}, git_query_seconds, cancel);
  if (!top) return std::unexpected(std::move(top.error()));
  const fs::path root = *top;
  auto index = run_git_command(root, {"rev-parse", "--git-path", "index"}, git_query_seconds, cancel);
  if (!index) return std::unexpected(std::move(index.error()));
  auto saved = make_private_temporary_folder(rollback_folder_prefix);
  if (!saved) return worktree_io_failure(saved.error());

  FolderRollback rollback{
      root, fs::path(*index).is_absolute() ? fs::path(*index) : root / *index, {}, {}, std::move(*saved), false, {}};
  std::error_code error;
  rollback.had_index = fs::is_regular_file(fs::symlink_status(rollback.index_file, error));
  if (rollback.had_index) {
    if (auto copied = copy_file_to(rollback.index_file, rollback.saved.index_file()); !copied) {
      return std::unexpected(std::move(copied.error()));
    }
  }
  const auto head = run_git_text(root, {"rev-parse", "--verify", "HEAD"}, cancel);
  if (keep_head) {
    if (!head) return git_step_failed();
    rollback.head = *head;
  }
  if (snapshot) {
    rollback.snapshot = std::move(*snapshot);
  } else {
    auto tree = from_git(write_snapshot_tree(root, head, private_index(rollback.saved, "snapshot"), cancel));
    if (!tree) return std::unexpected(std::move(tree.error()));
    rollback.snapshot = std::move(*tree);
  }
  return rollback;
}

WorktreeResult<void> set_aside_unsnapshotted_paths(FolderRollback& rollback, const fs::path& folder,
                                                   const std::vector<std::string>& paths,
                                                   const platform::CancelFlag& cancel) {
  std::error_code error;
  const fs::path prefix = fs::weakly_canonical(folder, error).lexically_relative(rollback.root);
  if (error || prefix.empty() || *prefix.begin() == "..") return git_step_failed();
  std::vector<std::string> present;
  std::vector<std::string> chosen;
  for (const auto& path : paths) {
    const std::string relative = (prefix / path).lexically_normal().string();
    if (fs::symlink_status(rollback.root / relative, error).type() == fs::file_type::not_found) {
      chosen.push_back(relative);
    } else {
      present.push_back(relative);
    }
  }
  if (!present.empty()) {
    auto ignored = run_git_command(rollback.root,
                                   with_paths({"--literal-pathspecs", "ls-files", "-z", "--others", "--ignored",
                                               "--exclude-standard", "--"},
                                              present),
                                   git_query_seconds, cancel);
    if (!ignored) return std::unexpected(std::move(ignored.error()));
    for (auto& path : split_nul_separated(*ignored)) {
      while (path.ends_with('/')) path.pop_back();
      chosen.push_back(std::move(path));
    }
  }
  const fs::path aside = set_aside_folder(rollback);
  // A copy checks the folders on its way inside both roots, so this root
  // must be there before a path below a folder is copied into it.
  fs::create_directories(aside, error);
  if (error) return worktree_io_failure(error);
  for (const auto& path : chosen) {
    if (auto copied = copy_changed_path(rollback.root, aside, path); !copied) return copied;
    rollback.set_aside.push_back(path);
  }
  return {};
}

WorktreeResult<void> roll_back_folder(const FolderRollback& rollback, const platform::CancelFlag& cancel) {
  const fs::path& root = rollback.root;
  if (rollback.head) {
    if (auto moved = run_git_command(root, {"reset", "--soft", *rollback.head}, git_query_seconds, cancel); !moved) {
      return std::unexpected(std::move(moved.error()));
    }
  }
  const auto head = run_git_text(root, {"rev-parse", "--verify", "HEAD"}, cancel);
  auto now = from_git(write_snapshot_tree(root, head, private_index(rollback.saved, "now"), cancel));
  if (!now) return std::unexpected(std::move(now.error()));
  auto differing = run_git_command(root, {"diff", "--name-only", "--no-renames", "-z", rollback.snapshot, *now, "--"},
                                   git_query_seconds, cancel);
  if (!differing) return std::unexpected(std::move(differing.error()));
  std::vector<std::string> paths = split_nul_separated(*differing);

  if (!paths.empty()) {
    auto listed = run_git_command(
        root, with_paths({"--literal-pathspecs", "ls-tree", "-r", "-z", "--name-only", rollback.snapshot, "--"}, paths),
        git_query_seconds, cancel);
    if (!listed) return std::unexpected(std::move(listed.error()));
    const auto kept = split_nul_separated(*listed);
    const std::set<std::string> in_snapshot(kept.begin(), kept.end());
    // Deeper paths first, so that a folder is empty by the time it is reached.
    std::ranges::sort(paths, std::greater<>());
    for (const auto& path : paths) {
      if (in_snapshot.contains(path)) continue;
      if (auto removed = remove_below_root(root, path); !removed) return removed;
    }
    if (!kept.empty()) {
      const auto environment = private_index(rollback.saved, "restore");
      if (!run_git(root, {"read-tree", rollback.snapshot}, git_query_seconds, environment, cancel)) {
        return git_step_failed();
      }
      if (!run_git(root, with_paths({"checkout-index", "-f", "-q", "--"}, kept), git_bulk_seconds, environment,
                   cancel)) {
        return git_step_failed();
      }
    }
  }

  for (const auto& path : rollback.set_aside) {
    if (auto restored = copy_changed_path(set_aside_folder(rollback), root, path); !restored) return restored;
  }

  std::error_code error;
  if (rollback.had_index) return copy_file_to(rollback.saved.index_file(), rollback.index_file);
  fs::remove(rollback.index_file, error);
  if (error) return worktree_io_failure(error);
  return {};
}

}  // namespace brindlemoor::git
