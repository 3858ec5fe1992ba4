#include "git/panel/git_init.hpp"
#include "git/panel/git_probe.hpp"

#include "git/git_test_support.hpp"

#include <gtest/gtest.h>

#include <unistd.h>

namespace brindlemoor::git {
namespace {

using testing::GitSandbox;

TEST(InitializeWorkspaceGit, PlainFolderBecomesARepositoryOnMain) {
  GitSandbox sandbox;
  const auto folder = sandbox.folder("plain");
  sandbox.setup(folder, "touch a.txt b.txt");
  ASSERT_TRUE(initialize_workspace_git(folder, platform::CancelFlag{}).has_value());
  EXPECT_EQ(sandbox.runs(), (std::vector<std::string>{"rev-parse --show-toplevel", "init -b main"}));

  const auto facts = probe_git_repository(folder, platform::CancelFlag{});
  EXPECT_TRUE(facts.is_git_repository);
  EXPECT_EQ(facts.branch, "main");
  EXPECT_EQ(facts.head_commit, "No commits");
  EXPECT_EQ(facts.dirty_files, 2);
}

TEST(InitializeWorkspaceGit, GitWithoutTheBranchOptionGetsTheTwoStepForm) {
  GitSandbox sandbox;
  testing::ScopedEnvironment old_git("BM_GIT_REFUSE_INIT_BRANCH", "1");
  const auto folder = sandbox.folder("plain");
  ASSERT_TRUE(initialize_workspace_git(folder, platform::CancelFlag{}).has_value());
  EXPECT_EQ(sandbox.runs(),
            (std::vector<std::string>{"rev-parse --show-toplevel", "init -b main", "init", "branch -M main"}));
  EXPECT_EQ(sandbox.setup(folder, "git symbolic-ref --short HEAD"), "main");
}

TEST(InitializeWorkspaceGit, FolderInsideARepositoryIsLeftAlone) {
  GitSandbox sandbox;
  const auto repo = sandbox.repository("repo");
  std::filesystem::create_directories(repo / "sub");
  ASSERT_TRUE(initialize_workspace_git(repo / "sub", platform::CancelFlag{}).has_value());
  EXPECT_EQ(sandbox.runs(), std::vector<std::string>{"rev-parse --show-toplevel"});
  EXPECT_FALSE(std::filesystem::exists(repo / "sub" / ".git"));
}

TEST(InitializeWorkspaceGit, MissingFolderFails) {
  GitSandbox sandbox;
  const auto missing = initialize_workspace_git(sandbox.root() / "missing", platform::CancelFlag{});
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error(), (GitCommandError{GitErrorCode::git_command_failed, std::nullopt}));
}

TEST(InitializeWorkspaceGit, FolderGitMayNotWriteFails) {
  if (::geteuid() == 0) GTEST_SKIP() << "permissions do not bind the superuser";
  GitSandbox sandbox;
  const auto folder = sandbox.folder("locked");
  std::filesystem::permissions(folder, std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
  const auto locked = initialize_workspace_git(folder, platform::CancelFlag{});
  std::filesystem::permissions(folder, std::filesystem::perms::owner_all);
  ASSERT_FALSE(locked.has_value());
  EXPECT_EQ(locked.error().code, GitErrorCode::git_command_failed);
}

}  // namespace
}  // namespace brindlemoor::git
