#include "git/common/start_lock_sweep.hpp"
#include "git/common/git_runner.hpp"

#include "git/git_test_support.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <thread>

namespace brindlemoor::git {
namespace {

using testing::GitSandbox;

// Let go however the test ends, so that no later test's Git waits.
struct HeldForSweep {
  HeldForSweep() { hold_git_for_lock_sweep(); }
  ~HeldForSweep() { release_git_after_lock_sweep(); }
};

// A Git asked for while the sweep runs starts only once it is done: it then
// finds the lock the sweep removed gone, instead of failing on it.
TEST(StartLockSweep, GitWaitsUntilTheSweepIsDone) {
  GitSandbox sandbox;
  const auto repo = sandbox.repository("repo");
  testing::write_file(repo / "added.txt", "added\n");
  const auto lock = repo / ".git" / "index.lock";
  testing::write_file(lock, "");

  std::expected<std::string, GitCommandError> added = std::unexpected(GitCommandError{});
  std::atomic<bool> finished = false;
  {
    HeldForSweep held;
    std::jthread adding([&] {
      added = run_git(repo, {"add", "added.txt"}, git_query_seconds, {}, platform::CancelFlag{});
      finished = true;
    });
    // As long as a Git of the test's own, not held, takes to run to its end.
    sandbox.setup(repo, "git rev-parse HEAD");
    EXPECT_FALSE(finished);
    std::filesystem::remove(lock);
    release_git_after_lock_sweep();
  }
  EXPECT_TRUE(added.has_value());
  EXPECT_EQ(sandbox.setup(repo, "git diff --cached --name-only"), "added.txt");
}

}  // namespace
}  // namespace brindlemoor::git
