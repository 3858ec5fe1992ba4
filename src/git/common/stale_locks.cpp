#include "git/common/stale_locks.hpp"

#include "platform/file_bytes.hpp"
#include "platform/file_times.hpp"
#include "platform/process/running_processes.hpp"

#include <algorithm>
#include <cstdio>
#include <set>
#include <string>
#include <system_error>

#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>

namespace brindlemoor::git {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view lock_suffix = ".lock";

// The first line of a small file, without its line break; empty when it cannot be read.
std::string first_line_of(const fs::path& file) {
  auto bytes = platform::read_file_bytes(file);
  if (!bytes || bytes->size() > 4096) return {};
  std::string line = bytes->substr(0, bytes->find('\n'));
  if (line.ends_with('\r')) line.pop_back();
  return line;
}

// The Git folder of `working_tree`: ".git" itself, or the folder its
// "gitdir:" line names (a linked worktree, a submodule).
std::optional<fs::path> git_folder_of(const fs::path& working_tree) {
  const fs::path dot_git = working_tree / ".git";
  std::error_code error;
  const auto status = fs::symlink_status(dot_git, error);
  if (error) return std::nullopt;
  if (fs::is_directory(status)) return dot_git;
  if (!fs::is_regular_file(status)) return std::nullopt;
  constexpr std::string_view marker = "gitdir: ";
  const std::string line = first_line_of(dot_git);
  if (!line.starts_with(marker)) return std::nullopt;
  fs::path named(line.substr(marker.size()));
  if (named.is_relative()) named = working_tree / named;
  if (!fs::is_directory(named, error)) return std::nullopt;
  return named;
}

// The folder shared by all worktrees of the repository: the one a linked
// worktree's "commondir" names, else the Git folder itself.
fs::path common_folder_of(const fs::path& git_folder) {
  const std::string line = first_line_of(git_folder / "commondir");
  if (line.empty()) return git_folder;
  fs::path named(line);
  if (named.is_relative()) named = git_folder / named;
  std::error_code error;
  named = fs::canonical(named, error);
  return !error && fs::is_directory(named, error) ? named : git_folder;
}

// The "*.lock" entries directly in `folder`: "index.lock", "HEAD.lock",
// "config.lock", "packed-refs.lock", the "next-index-<pid>.lock" of a commit
// of named paths, and whichever else Git takes there.
void add_top_level_locks(const fs::path& folder, std::set<fs::path>& found) {
  std::error_code error;
  for (fs::directory_iterator walk(folder, error), end; !error && walk != end; walk.increment(error)) {
    std::error_code gone;
    if (walk->path().filename().native().ends_with(lock_suffix) && !walk->is_directory(gone)) {
      found.insert(walk->path());
    }
  }
}

// The ref locks anywhere below "refs" (ref names nest in folders). Links are
// not followed, and a folder that goes or cannot be read while it is walked
// is passed over: Git may be at work here meanwhile.
void add_ref_locks(const fs::path& folder, std::set<fs::path>& found) {
  std::error_code error;
  for (fs::directory_iterator walk(folder, error), end; !error && walk != end; walk.increment(error)) {
    const fs::path& path = walk->path();
    std::error_code gone;
    if (walk->is_symlink(gone)) continue;
    if (walk->is_directory(gone)) {
      add_ref_locks(path, found);
    } else if (path.filename().native().ends_with(lock_suffix)) {
      found.insert(path);
    }
  }
}

void add_worktree_locks(const fs::path& worktrees, std::set<fs::path>& found) {
  std::error_code error;
  for (fs::directory_iterator walk(worktrees, error), end; !error && walk != end; walk.increment(error)) {
    add_top_level_locks(walk->path(), found);
  }
}

// The Git folder of a working tree and its repository's common folder, each
// by its canonical path, so that the workspaces of one repository name the
// same locks by one path.
struct GitFolders {
  fs::path own;
  fs::path common;
};

std::optional<GitFolders> git_folders_of(const fs::path& working_tree) {
  auto own = git_folder_of(working_tree);
  if (!own) return std::nullopt;
  std::error_code error;
  *own = fs::canonical(*own, error);
  if (error) return std::nullopt;
  return GitFolders{*own, common_folder_of(*own)};
}

void add_common_locks(const fs::path& common, std::set<fs::path>& found) {
  add_top_level_locks(common, found);
  add_ref_locks(common / "refs", found);
  add_worktree_locks(common / "worktrees", found);
}

// The lock files of all the working trees' repositories, each repository's
// common folder walked once however many of its worktrees are named.
std::set<fs::path> lock_files_of(const std::vector<fs::path>& working_trees) {
  std::set<fs::path> found;
  std::set<fs::path> walked;
  for (const auto& working_tree : working_trees) {
    const auto folders = git_folders_of(working_tree);
    if (!folders) continue;
    add_top_level_locks(folders->own, found);
    if (walked.insert(folders->common).second) add_common_locks(folders->common, found);
  }
  return found;
}

}  // namespace

std::vector<fs::path> find_git_lock_files(const fs::path& working_tree) {
  const auto found = lock_files_of({working_tree});
  return {found.begin(), found.end()};
}

LockSweep remove_stale_git_locks(const std::vector<fs::path>& working_trees, const PreviousRun& previous) {
  const auto found = lock_files_of(working_trees);
  LockSweep sweep;
  std::vector<fs::path> candidates;
  std::vector<platform::FileIdentity> identities;
  for (const auto& lock : found) {
    struct stat metadata {};
    if (::lstat(lock.c_str(), &metadata) != 0) continue;  // taken up by its Git meanwhile
    const auto written = platform::system_time_of(metadata.st_mtim);
    const bool from_previous_run = S_ISREG(metadata.st_mode) && metadata.st_uid == ::getuid() &&
                                   written >= previous.started && written < previous.ended_by;
    if (!from_previous_run) {
      sweep.left.push_back(lock);
      continue;
    }
    candidates.push_back(lock);
    identities.push_back({metadata.st_dev, metadata.st_ino});
  }
  // Git's lock files are not locked by flock or fcntl: a Git at work is
  // known by its open descriptor of the file. The previous run's Git
  // children end with it; one that lives on holds its lock open, as does a
  // Git of the user's own while it writes. So the descriptors of this user's
  // processes are looked at, once per start and only when some lock file
  // qualifies: they are the processes whose Git writes this user's lock
  // files, and those of others cannot be looked into anyway. A Git that has
  // closed its lock but still means to rename it (one waiting for an editor)
  // is not told apart this way: hence only locks written during the previous
  // run qualify at all.
  const auto held = platform::held_open_by_own_processes(identities);
  for (std::size_t i = 0; i < candidates.size(); ++i) {
    std::error_code error;
    if (!held[i] && fs::remove(candidates[i], error) && !error) {
      sweep.removed.push_back(candidates[i]);
    } else {
      sweep.left.push_back(candidates[i]);
    }
  }
  return sweep;
}

std::optional<fs::path> existing_lock_named_in(const fs::path& folder, std::string_view error_output) {
  // Git quotes the path: "Unable to create '/repo/.git/index.lock': File exists."
  const std::string closing = std::string(lock_suffix) + "'";
  for (auto end = error_output.find(closing); end != std::string_view::npos;
       end = error_output.find(closing, end + 1)) {
    const auto opening = error_output.rfind('\'', end);
    if (opening == std::string_view::npos) continue;
    const fs::path named = folder / error_output.substr(opening + 1, end + lock_suffix.size() - opening - 1);
    std::error_code error;
    if (fs::exists(fs::symlink_status(named, error))) return named;
  }
  return std::nullopt;
}

void log_lock_in_the_way(const fs::path& folder, std::string_view error_output) {
  const auto lock = existing_lock_named_in(folder, error_output);
  if (!lock) return;
  fmt::print(stderr,
             "brindlemoor: Git in {} could not take its lock file {}: the file exists, held by a Git still at work "
             "there or left by one that was stopped\n",
             folder.string(), lock->string());
}

}  // namespace brindlemoor::git
