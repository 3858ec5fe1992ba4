#include "git/worktrees/worktree_changes.hpp"

#include "git/common/git_runner.hpp"
#include "platform/process/unique_fd.hpp"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <unistd.h>

namespace brindlemoor::git {
namespace {

namespace fs = std::filesystem;

const std::vector<std::string> untracked_arguments = {"ls-files", "--others", "--exclude-standard", "-z"};

constexpr std::size_t compare_chunk_bytes = 16'384;

// The valid paths of one NUL-separated listing, in its order.
WorktreeResult<std::vector<std::string>> listed_paths(const fs::path& folder, const std::vector<std::string>& arguments,
                                                      const platform::CancelFlag& cancel) {
  auto output = run_git_listing(folder, arguments, cancel);
  if (!output) return std::unexpected(std::move(output.error()));
  std::vector<std::string> paths;
  for (auto& path : split_nul_separated(*output)) {
    if (validate_relative_git_path(path)) paths.push_back(std::move(path));
  }
  return paths;
}

void drop_excluded(std::vector<std::string>& paths) { std::erase_if(paths, is_excluded_change_path); }

bool is_top_folder_or_below(std::string_view path, std::string_view folder) {
  return path.starts_with(folder) && (path.size() == folder.size() || path[folder.size()] == '/');
}

// Reads until `buffer` is full or the file ends.
ssize_t read_chunk(int fd, char* buffer, std::size_t size) {
  std::size_t filled = 0;
  while (filled < size) {
    const ssize_t got = ::read(fd, buffer + filled, size - filled);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return -1;
    if (got == 0) break;
    filled += static_cast<std::size_t>(got);
  }
  return static_cast<ssize_t>(filled);
}

}  // namespace

std::vector<std::string> split_nul_separated(std::string_view text) {
  std::vector<std::string> pieces;
  while (!text.empty()) {
    const std::size_t end = text.find('\0');
    if (end != 0) pieces.emplace_back(text.substr(0, end));
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return pieces;
}

WorktreeResult<void> validate_relative_git_path(std::string_view path) {
  if (path.empty() || path.find('\0') != std::string_view::npos || !is_plain_relative_path(path)) {
    return std::unexpected(WorktreeError::invalid_path());
  }
  return {};
}

bool is_excluded_change_path(std::string_view path) {
  return is_top_folder_or_below(path, "node_modules") || is_top_folder_or_below(path, ".brindlemoor-cache");
}

void insert_valid_path(std::set<std::string>& paths, std::string path) {
  if (validate_relative_git_path(path)) paths.insert(std::move(path));
}

bool same_path(const fs::path& first, const fs::path& second) {
  return first.native() == second.native() || first == second;
}

WorktreeResult<std::set<std::string>> list_uncommitted_paths(const fs::path& folder,
                                                             const platform::CancelFlag& cancel) {
  const std::vector<std::string> listings[] = {
      {"diff", "--cached", "--no-renames", "--name-only", "-z", "--"},
      {"diff", "--no-renames", "--name-only", "-z", "--"},
      untracked_arguments,
  };
  std::set<std::string> paths;
  for (const auto& arguments : listings) {
    auto listed = listed_paths(folder, arguments, cancel);
    if (!listed) return std::unexpected(std::move(listed.error()));
    for (auto& path : *listed) paths.insert(std::move(path));
  }
  return paths;
}

WorktreeResult<std::vector<std::string>> list_changed_paths_since_base(const fs::path& folder,
                                                                       std::string_view base_commit,
                                                                       const platform::CancelFlag& cancel) {
  auto changed =
      listed_paths(folder, {"diff", "--no-renames", "--name-only", "-z", std::string(base_commit), "--", "."}, cancel);
  if (!changed) return changed;
  auto untracked = listed_paths(folder, untracked_arguments, cancel);
  if (!untracked) return untracked;
  changed->insert(changed->end(), std::make_move_iterator(untracked->begin()),
                  std::make_move_iterator(untracked->end()));
  drop_excluded(*changed);
  return changed;
}

WorktreeResult<std::vector<std::string>> list_changed_paths_between_commits(const fs::path& folder,
                                                                            std::string_view first,
                                                                            std::string_view second,
                                                                            const platform::CancelFlag& cancel) {
  auto output = run_git_listing(
      folder, {"diff", "--no-renames", "--name-only", "-z", std::string(first), std::string(second), "--", "."},
      cancel);
  if (!output) return std::unexpected(std::move(output.error()));
  auto paths = split_nul_separated(*output);
  std::set<std::string_view> seen;
  for (const auto& path : paths) {
    if (auto valid = validate_relative_git_path(path); !valid) return std::unexpected(std::move(valid.error()));
    if (is_excluded_change_path(path) || !seen.insert(path).second) {
      return std::unexpected(WorktreeError::invalid_path());
    }
  }
  return paths;
}

WorktreeResult<std::vector<std::string>> list_staged_paths(const fs::path& folder, std::string_view base_commit,
                                                           const platform::CancelFlag& cancel) {
  auto staged = listed_paths(
      folder, {"diff", "--cached", "--no-renames", "--name-only", "-z", std::string(base_commit), "--", "."}, cancel);
  if (staged) drop_excluded(*staged);
  return staged;
}

WorktreeResult<bool> files_have_same_bytes(const fs::path& first, const fs::path& second) {
  std::error_code error;
  const auto first_size = fs::file_size(first, error);
  if (error) return worktree_io_failure(error);
  const auto second_size = fs::file_size(second, error);
  if (error) return worktree_io_failure(error);
  if (first_size != second_size) return false;

  const platform::UniqueFd first_file(::open(first.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  if (!first_file.valid()) return worktree_io_failure_from_errno();
  const platform::UniqueFd second_file(::open(second.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  if (!second_file.valid()) return worktree_io_failure_from_errno();
  std::array<char, compare_chunk_bytes> first_chunk{};
  std::array<char, compare_chunk_bytes> second_chunk{};
  while (true) {
    const ssize_t first_got = read_chunk(first_file.get(), first_chunk.data(), first_chunk.size());
    if (first_got < 0) return worktree_io_failure_from_errno();
    const ssize_t second_got = read_chunk(second_file.get(), second_chunk.data(), second_chunk.size());
    if (second_got < 0) return worktree_io_failure_from_errno();
    if (first_got != second_got) return false;
    if (first_got == 0) return true;
    if (std::memcmp(first_chunk.data(), second_chunk.data(), static_cast<std::size_t>(first_got)) != 0) return false;
  }
}

WorktreeResult<fs::path> read_link_target(const fs::path& path) {
  std::error_code error;
  fs::path target = fs::read_symlink(path, error);
  if (error) return worktree_io_failure(error);
  return target;
}

WorktreeResult<bool> paths_have_same_content(const fs::path& first_root, const fs::path& second_root,
                                             std::string_view relative) {
  if (auto valid = validate_relative_git_path(relative); !valid) return std::unexpected(std::move(valid.error()));
  auto first = resolve_path_within_root(first_root, relative);
  if (!first) return std::unexpected(std::move(first.error()));
  auto second = resolve_path_within_root(second_root, relative);
  if (!second) return std::unexpected(std::move(second.error()));

  std::error_code first_error;
  const fs::file_status first_status = fs::symlink_status(*first, first_error);
  std::error_code second_error;
  const fs::file_status second_status = fs::symlink_status(*second, second_error);
  const bool first_missing = first_status.type() == fs::file_type::not_found;
  const bool second_missing = second_status.type() == fs::file_type::not_found;
  if (first_error && !first_missing) return worktree_io_failure(first_error);
  if (second_error && !second_missing) return worktree_io_failure(second_error);
  if (first_missing || second_missing) return first_missing && second_missing;

  if (fs::is_symlink(first_status) && fs::is_symlink(second_status)) {
    auto first_target = read_link_target(*first);
    if (!first_target) return std::unexpected(std::move(first_target.error()));
    auto second_target = read_link_target(*second);
    if (!second_target) return std::unexpected(std::move(second_target.error()));
    return same_path(*first_target, *second_target);
  }
  // Folders, a link against anything else, and files that are not regular
  // (which could block a reader) never count as the same.
  if (!fs::is_regular_file(first_status) || !fs::is_regular_file(second_status)) return false;
  return files_have_same_bytes(*first, *second);
}

WorktreeResult<PathPartition> partition_paths_by_target_changes(const fs::path& source_root,
                                                                const fs::path& target_root,
                                                                const std::set<std::string>& target_changes,
                                                                const std::vector<std::string>& paths) {
  PathPartition partition;
  for (const auto& path : paths) {
    if (!target_changes.contains(path)) {
      partition.clean.push_back(path);
      continue;
    }
    auto same = paths_have_same_content(source_root, target_root, path);
    if (!same) return std::unexpected(std::move(same.error()));
    if (!*same) partition.conflicting.push_back(path);
  }
  return partition;
}

bool any_path_outside(const std::vector<std::string>& paths, const std::vector<std::string>& listed) {
  return std::any_of(paths.begin(), paths.end(), [&listed](const std::string& path) {
    return std::find(listed.begin(), listed.end(), path) == listed.end();
  });
}

void retain_listed_paths(std::vector<std::string>& paths, const std::vector<std::string>& allowed) {
  std::erase_if(paths, [&allowed](const std::string& path) {
    return std::find(allowed.begin(), allowed.end(), path) == allowed.end();
  });
}

}  // namespace brindlemoor::git
