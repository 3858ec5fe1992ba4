#pragma once
// Git's lock files that a Git killed with the program left behind. Git takes
// a lock by creating "<file>.lock" and gives it up by renaming or removing
// it; a Git killed in between leaves the lock, and every later Git command
// that needs the same lock fails until it goes.

#include <chrono>
#include <filesystem>
#include <optional>
#include <string_view>
#include <vector>

namespace brindlemoor::git {

// Git's lock files that exist now in the repository of `working_tree`: every
// "*.lock" directly in its own Git folder and in the repository's common
// folder ("index.lock", "HEAD.lock", "config.lock", "packed-refs.lock",
// "next-index-<pid>.lock", ...), every "*.lock" below "refs", and those
// directly in each linked worktree's folder.
// The Git folder is read from "<working_tree>/.git" (a folder, or a file
// naming one); nothing for a folder that is not a repository.
std::vector<std::filesystem::path> find_git_lock_files(const std::filesystem::path& working_tree);

// The life of the program that ran before this one on the same data folder:
// from when it started to when this one started (it has ended, or this one
// could not hold the folder).
struct PreviousRun {
  std::chrono::system_clock::time_point started;
  std::chrono::system_clock::time_point ended_by;
};

struct LockSweep {
  std::vector<std::filesystem::path> removed;
  std::vector<std::filesystem::path> left;  // found, but maybe not left by the previous run's Git
};

// Removes, in the repositories of `working_trees`, each lock file that the
// previous run's Git can have left and that no Git holds any more: a plain
// file of this user, last written during that run, open in no process of
// this user. Every other lock file is left as it is.
LockSweep remove_stale_git_locks(const std::vector<std::filesystem::path>& working_trees, const PreviousRun& previous);

// The lock file a failed Git command run in `folder` names in its error
// output, when it exists: Git could not take that lock because the file is
// there.
std::optional<std::filesystem::path> existing_lock_named_in(const std::filesystem::path& folder,
                                                            std::string_view error_output);

// Says on the standard error which lock file stood in the way of a failed
// Git command, when its error output names one that exists. The command's
// answer stays Git's plain failure; the log is where the user learns why.
void log_lock_in_the_way(const std::filesystem::path& folder, std::string_view error_output);

}  // namespace brindlemoor::git
