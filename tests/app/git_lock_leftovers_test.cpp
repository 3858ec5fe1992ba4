#include "app/cleanup/git_lock_leftovers.hpp"
#include "git/common/git_runner.hpp"
#include "platform/data_folder_lock.hpp"
#include "storage/opening/open_database.hpp"

#include "fixtures/temp_dir.hpp"
#include "git/git_test_support.hpp"

#include <gtest/gtest.h>

#include <filesystem>

namespace brindlemoor::app {
namespace {

// The previous run's Git was killed while it held the index of a
// workspace's repository: the first Git of this run, asked for while the
// start's sweep is still under way, finds the lock already gone. It is asked
// for under the database's lock, which the sweep reads without.
TEST(GitLockLeftoversSweep, AreGoneBeforeTheFirstGitOfTheRunStarts) {
  testing::TempDir data;
  testing::GitSandbox sandbox;
  const auto repo = sandbox.repository("repo");
  testing::write_file(repo / "added.txt", "added\n");
  auto opened = storage::open_database(data.path());
  ASSERT_TRUE(opened);
  {
    auto db = storage::lock_database(*opened->database);
    ASSERT_TRUE(db);
    ASSERT_TRUE(db->connection().execute(
        "INSERT INTO workspaces (id, path, name, branch, head_commit, terminal_profiles_json, active_tab_id, "
        "is_visible, last_opened_at) VALUES ('w1', ?, 'repo', 'main', '', '[]', '', 1, '2026-01-01T00:00:00.000Z')",
        repo.string()));
  }
  const auto lock = repo / ".git" / "index.lock";
  {
    auto previous = platform::lock_data_folder(data.path());
    ASSERT_TRUE(previous);
    previous->describe("");
    testing::write_file(lock, "");
  }
  auto folder_lock = platform::lock_data_folder(data.path());
  ASSERT_TRUE(folder_lock);

  auto held = storage::lock_database(*opened->database);
  ASSERT_TRUE(held);
  auto sweep = start_git_lock_leftovers_sweep(*opened->database, *folder_lock);
  EXPECT_TRUE(sweep.present());
  EXPECT_TRUE(git::run_git(repo, {"add", "added.txt"}, git::git_query_seconds, {}, platform::CancelFlag{}));
  sweep.join();
  EXPECT_FALSE(std::filesystem::exists(lock));
}

TEST(GitLockLeftoversSweep, NoSweepWhenNoProgramHeldTheFolderBefore) {
  testing::TempDir data;
  auto opened = storage::open_database(data.path());
  ASSERT_TRUE(opened);
  auto folder_lock = platform::lock_data_folder(data.path());
  ASSERT_TRUE(folder_lock);
  EXPECT_FALSE(start_git_lock_leftovers_sweep(*opened->database, *folder_lock).present());
}

}  // namespace
}  // namespace brindlemoor::app
