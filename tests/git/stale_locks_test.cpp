#include "git/common/stale_locks.hpp"
#include "git/panel/git_staging.hpp"

#include "git/git_test_support.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace brindlemoor::git {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::system_clock;
using testing::GitSandbox;

// Writes an empty lock file last written at `when`.
void lock_file_at(const fs::path& file, Clock::time_point when) {
  fs::create_directories(file.parent_path());
  std::ofstream(file).put('x');
  const auto since_epoch = std::chrono::duration_cast<std::chrono::nanoseconds>(when.time_since_epoch()).count();
  const struct timespec time {
    static_cast<time_t>(since_epoch / 1'000'000'000), static_cast<long>(since_epoch % 1'000'000'000)
  };
  const struct timespec times[2] = {time, time};
  ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), times, 0), 0);
}

class StaleGitLocks : public ::testing::Test {
 protected:
  GitSandbox sandbox;
  fs::path repo = sandbox.repository("repo");
  // The previous run lasted the hour before this start.
  Clock::time_point this_start = Clock::now() - std::chrono::minutes(1);
  PreviousRun previous{this_start - std::chrono::hours(1), this_start};
};

TEST_F(StaleGitLocks, EveryKindOfLockIsFoundInTheRepositoryAndItsWorktrees) {
  const fs::path linked = sandbox.root() / "linked";
  sandbox.setup(repo, "git worktree add -q -b side '" + linked.string() + "'");
  const fs::path git = repo / ".git";
  const fs::path locks[] = {git / "index.lock",
                            git / "HEAD.lock",
                            git / "config.lock",
                            git / "packed-refs.lock",
                            git / "next-index-4242.lock",
                            git / "refs" / "heads" / "main.lock",
                            git / "refs" / "heads" / "team" / "topic.lock",
                            git / "worktrees" / "linked" / "index.lock",
                            git / "worktrees" / "linked" / "HEAD.lock",
                            git / "worktrees" / "linked" / "ORIG_HEAD.lock"};
  for (const auto& lock : locks) lock_file_at(lock, this_start);
  const std::vector<fs::path> expected(std::begin(locks), std::end(locks));
  auto sorted = [](std::vector<fs::path> paths) {
    std::sort(paths.begin(), paths.end());
    return paths;
  };
  EXPECT_EQ(sorted(find_git_lock_files(repo)), sorted(expected));
  // From the linked worktree the same repository is seen, through its ".git" file.
  EXPECT_EQ(sorted(find_git_lock_files(linked)), sorted(expected));
  EXPECT_TRUE(find_git_lock_files(sandbox.folder("plain")).empty());
}

TEST_F(StaleGitLocks, OnlyALockThePreviousRunsGitLeftAndNoneHoldsIsRemoved) {
  const fs::path stale = repo / ".git" / "index.lock";
  const fs::path fresh = repo / ".git" / "HEAD.lock";
  const fs::path before_previous_run = repo / ".git" / "config.lock";
  const fs::path held = repo / ".git" / "refs" / "heads" / "main.lock";
  lock_file_at(stale, this_start - std::chrono::minutes(5));
  lock_file_at(fresh, this_start + std::chrono::seconds(30));
  lock_file_at(before_previous_run, previous.started - std::chrono::minutes(5));
  lock_file_at(held, this_start - std::chrono::minutes(5));
  const int holding = ::open(held.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(holding, 0);

  const auto sweep = remove_stale_git_locks({repo, repo / "."}, previous);
  ::close(holding);
  EXPECT_EQ(sweep.removed, std::vector<fs::path>{stale});
  EXPECT_FALSE(fs::exists(stale));
  for (const auto& kept : {fresh, before_previous_run, held}) EXPECT_TRUE(fs::exists(kept)) << kept;
  EXPECT_EQ(sweep.left.size(), 3U);
}

TEST_F(StaleGitLocks, AStageBlockedByALockAnswersAsBeforeAndTheLogNamesTheLock) {
  sandbox.setup(repo, "printf 'y\\n' >> README.md");
  const fs::path lock = repo / ".git" / "index.lock";
  lock_file_at(lock, Clock::now());
  ::testing::internal::CaptureStderr();
  const auto staged = stage_workspace_git_files(repo, {"README.md"}, platform::CancelFlag{});
  const std::string log = ::testing::internal::GetCapturedStderr();
  ASSERT_FALSE(staged);
  EXPECT_EQ(git_error_to_command_error(staged.error()),
            (ipc::CommandError{"GIT_COMMAND_FAILED", "The Git operation could not be completed."}));
  EXPECT_NE(log.find(lock.string()), std::string::npos) << log;
  EXPECT_TRUE(fs::exists(lock));
}

TEST(GitLockMessages, TheLockNamedInGitsErrorIsFoundWhenItExists) {
  const testing::TempDir folder;
  std::ofstream(folder / "index.lock").put('x');
  const std::string absolute = (folder / "index.lock").string();
  EXPECT_EQ(existing_lock_named_in("/", "fatal: Unable to create '" + absolute + "': File exists.\n"),
            fs::path(absolute));
  EXPECT_EQ(existing_lock_named_in(folder.path(), "fatal: Unable to create 'index.lock': File exists.\n"),
            folder / "index.lock");
  EXPECT_FALSE(existing_lock_named_in("/", "fatal: Unable to create '" + absolute + ".gone.lock': File exists."));
  EXPECT_FALSE(existing_lock_named_in("/", "error: pathspec 'x' did not match any file(s) known to git"));
}

}  // namespace
}  // namespace brindlemoor::git
