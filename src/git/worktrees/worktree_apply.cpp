#include "git/worktrees/worktree_apply.hpp"

#include "git/common/git_runner.hpp"
#include "git/common/temporary_folders.hpp"
#include "git/worktrees/worktree_changes.hpp"
#include "platform/process/unique_fd.hpp"

#include <array>
#include <cerrno>
#include <cstdlib>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace brindlemoor::git {
namespace {

namespace fs = std::filesystem;

constexpr std::uint64_t apply_seconds = 120;

WorktreeResult<void> ran(WorktreeResult<std::string> run) {
  if (!run) return std::unexpected(std::move(run.error()));
  return {};
}

// Whatever is at `path` (a link itself, not its target), gone; nothing there
// is no failure.
WorktreeResult<void> remove_existing(const fs::path& path) {
  std::error_code error;
  const fs::file_status status = fs::symlink_status(path, error);
  if (status.type() == fs::file_type::not_found) return {};
  if (error) return worktree_io_failure(error);
  if (fs::is_directory(status)) {
    error = remove_folder_tree(path);
  } else {
    fs::remove(path, error);
  }
  if (error) return worktree_io_failure(error);
  return {};
}

WorktreeResult<void> write_all(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    const ssize_t written = ::write(fd, data, size);
    if (written < 0 && errno == EINTR) continue;
    if (written < 0) return worktree_io_failure_from_errno();
    data += written;
    size -= static_cast<std::size_t>(written);
  }
  return {};
}

}  // namespace

// In the order of the enumeration.
constexpr std::array<std::string_view, 3> conflict_strategy_names{"abort", "keep-workspace", "use-run"};

std::string_view conflict_strategy_text(ConflictStrategy strategy) {
  const auto index = static_cast<std::size_t>(strategy);
  return index < conflict_strategy_names.size() ? conflict_strategy_names[index] : conflict_strategy_names[0];
}

std::optional<ConflictStrategy> conflict_strategy_from_text(std::string_view text) {
  for (std::size_t index = 0; index < conflict_strategy_names.size(); ++index) {
    if (conflict_strategy_names[index] == text) return static_cast<ConflictStrategy>(index);
  }
  return std::nullopt;
}

std::span<const std::string_view> enum_names(support::Tag<ConflictStrategy>) { return conflict_strategy_names; }

WorktreeResult<ApplyPatchFile> create_apply_patch_file() {
  auto folder = make_private_temporary_folder(apply_patch_prefix);
  if (!folder) return worktree_io_failure(folder.error());
  std::string pattern = (folder->folder() / (std::string(apply_patch_prefix) + "-XXXXXX")).string();
  const platform::UniqueFd created(::mkostemp(pattern.data(), O_CLOEXEC));
  if (!created.valid()) return worktree_io_failure_from_errno();
  return ApplyPatchFile{std::move(*folder), std::move(pattern)};
}

WorktreeResult<WorktreeApplyOutcome> apply_binary_diff_with_check(const WorktreeApplyRequest& request) {
  if (!request.patch_paths.empty()) {
    auto written = ran(run_git_command(
        request.source_folder,
        with_paths({"diff", "--cached", "--binary", "--output", request.patch_file.string(), request.base_commit, "--"},
                   request.patch_paths),
        apply_seconds, request.cancel));
    if (!written) return std::unexpected(std::move(written.error()));
  }
  std::error_code error;
  const auto patch_size = fs::file_size(request.patch_file, error);
  if (error) return worktree_io_failure(error);

  const bool has_patch = patch_size > 0;
  if (has_patch) {
    // A patch that does not apply cleanly is an answer, not a failure, and
    // the check changes nothing.
    if (!run_git_command(request.target_folder, {"apply", "--check", request.patch_file.string()}, apply_seconds,
                         request.cancel)) {
      return WorktreeApplyOutcome{request.patch_paths, std::string(apply_outcome_conflicts)};
    }
    auto applied = ran(
        run_git_command(request.target_folder, {"apply", request.patch_file.string()}, apply_seconds, request.cancel));
    if (!applied) return std::unexpected(std::move(applied.error()));
  }

  const bool use_run = request.strategy == ConflictStrategy::use_run;
  if (use_run && !request.conflict_paths.empty()) {
    for (const auto& path : request.conflict_paths) {
      if (auto copied = copy_changed_path(request.source_folder, request.target_folder, path); !copied) {
        return std::unexpected(std::move(copied.error()));
      }
    }
    auto staged = ran(run_git_command(request.target_folder, with_paths({"add", "-A", "--"}, request.conflict_paths),
                                      apply_seconds, request.cancel));
    if (!staged) return std::unexpected(std::move(staged.error()));
  }

  const bool applied = has_patch || use_run || !request.conflict_paths.empty();
  return WorktreeApplyOutcome{request.conflict_paths,
                              std::string(applied ? apply_outcome_applied : apply_outcome_empty)};
}

WorktreeResult<void> copy_changed_path(const fs::path& source_root, const fs::path& target_root,
                                       std::string_view relative) {
  if (auto valid = validate_relative_git_path(relative); !valid) return std::unexpected(std::move(valid.error()));
  // Only the folders on the way must stay inside their roots: the entry itself
  // is taken as it is (a link as a link) and replaced, never followed.
  const fs::path relative_path(relative);
  if (const fs::path folder = relative_path.parent_path(); !folder.empty()) {
    for (const auto* root : {&source_root, &target_root}) {
      if (auto inside = resolve_path_within_root(*root, folder); !inside) {
        return std::unexpected(std::move(inside.error()));
      }
    }
  }
  const fs::path source = source_root / relative_path;
  const fs::path target = target_root / relative_path;

  // A path the source no longer has is removed in the target as well.
  std::error_code error;
  const fs::file_status status = fs::symlink_status(source, error);
  if (status.type() == fs::file_type::not_found) return remove_existing(target);
  if (error) return worktree_io_failure(error);
  fs::create_directories(target.parent_path(), error);
  if (error) return worktree_io_failure(error);
  if (auto removed = remove_existing(target); !removed) return removed;
  if (fs::is_symlink(status)) {
    const fs::path link_target = fs::read_symlink(source, error);
    if (!error) fs::create_symlink(link_target, target, error);
    if (error) return worktree_io_failure(error);
    return {};
  }
  if (fs::is_directory(status)) return copy_folder_tree(source, target);
  return copy_file_to(source, target);
}

WorktreeResult<void> copy_file_to(const fs::path& source, const fs::path& target) {
  const platform::UniqueFd input(::open(source.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
  if (!input.valid()) return worktree_io_failure_from_errno();
  struct stat metadata {};
  if (::fstat(input.get(), &metadata) != 0) return worktree_io_failure_from_errno();
  if (!S_ISREG(metadata.st_mode)) return worktree_io_failure(std::make_error_code(std::errc::invalid_argument));

  // Replacing means a new file in the old one's place: a link put there is
  // removed rather than followed.
  if (::unlink(target.c_str()) != 0 && errno != ENOENT) return worktree_io_failure_from_errno();
  const platform::UniqueFd output(
      ::open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, metadata.st_mode & 07777));
  if (!output.valid()) return worktree_io_failure_from_errno();

  std::array<char, 65'536> buffer{};
  while (true) {
    const ssize_t got = ::read(input.get(), buffer.data(), buffer.size());
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return worktree_io_failure_from_errno();
    if (got == 0) break;
    if (auto written = write_all(output.get(), buffer.data(), static_cast<std::size_t>(got)); !written) return written;
  }
  if (::fchmod(output.get(), metadata.st_mode & 07777) != 0) return worktree_io_failure_from_errno();
  const struct timespec times[2] = {metadata.st_atim, metadata.st_mtim};
  if (::futimens(output.get(), times) != 0) return worktree_io_failure_from_errno();
  return {};
}

WorktreeResult<void> copy_folder_tree(const fs::path& source, const fs::path& target) {
  std::error_code error;
  fs::create_directories(target, error);
  if (error) return worktree_io_failure(error);
  fs::directory_iterator entries(source, error);
  if (error) return worktree_io_failure(error);
  for (const fs::directory_iterator end; entries != end; entries.increment(error)) {
    const fs::path& from = entries->path();
    const fs::path to = target / from.filename();
    const fs::file_status status = entries->symlink_status(error);
    if (error) return worktree_io_failure(error);
    WorktreeResult<void> copied;
    if (fs::is_symlink(status)) {
      const fs::path link_target = fs::read_symlink(from, error);
      if (error) return worktree_io_failure(error);
      copied = remove_existing(to);
      if (copied) fs::create_symlink(link_target, to, error);
      if (error) return worktree_io_failure(error);
    } else if (fs::is_directory(status)) {
      copied = copy_folder_tree(from, to);
    } else if (fs::is_regular_file(status)) {
      copied = copy_file_to(from, to);
    } else {
      return worktree_io_failure(std::make_error_code(std::errc::operation_not_supported));
    }
    if (!copied) return copied;
  }
  if (error) return worktree_io_failure(error);
  return {};
}

}  // namespace brindlemoor::git
