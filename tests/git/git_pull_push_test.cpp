#include "git/panel/git_pull_push.hpp"
#include "git/panel/git_status.hpp"

#include "git/git_test_support.hpp"

#include <gtest/gtest.h>

namespace brindlemoor::git {
namespace {

using testing::GitSandbox;

const GitCommandError refused_input{GitErrorCode::invalid_git_input, std::nullopt};

TEST(PushWorkspaceGit, PublishesANewBranchAndRecordsItsUpstream) {
  GitSandbox sandbox;
  sandbox.setup(sandbox.root(), "git init -q --bare first.git && git init -q --bare second.git");
  const auto repo = sandbox.repository("repo");
  sandbox.setup(repo, "git remote add first ../first.git && git remote add second ../second.git");

  ASSERT_TRUE(push_workspace_git(repo, platform::CancelFlag{}).has_value());
  EXPECT_TRUE(sandbox.ran_command_starting("push -u first main"));
  EXPECT_EQ(sandbox.setup(sandbox.root() / "first.git", "git rev-parse main"),
            sandbox.setup(repo, "git rev-parse HEAD"));
  EXPECT_TRUE(read_git_status(repo, platform::CancelFlag{}).has_upstream);

  sandbox.setup(repo, "printf 'more\\n' >> README.md && git commit -qam second");
  sandbox.clear_runs();
  ASSERT_TRUE(push_workspace_git(repo, platform::CancelFlag{}).has_value());
  const auto runs = sandbox.runs();
  EXPECT_EQ(runs.back(), "push");
  EXPECT_EQ(sandbox.setup(sandbox.root() / "first.git", "git rev-parse main"),
            sandbox.setup(repo, "git rev-parse HEAD"));
}

TEST(PushWorkspaceGit, RefusesWithoutRemoteOrBranchBeforeRunningPush) {
  GitSandbox sandbox;
  const auto lonely = sandbox.repository("lonely");
  EXPECT_EQ(push_workspace_git(lonely, platform::CancelFlag{}).error(), refused_input);

  sandbox.setup(sandbox.root(), "git init -q --bare remote.git");
  const auto detached = sandbox.repository("detached");
  sandbox.setup(detached, "git remote add origin ../remote.git && git checkout -q --detach HEAD");
  EXPECT_EQ(push_workspace_git(detached, platform::CancelFlag{}).error(), refused_input);

  EXPECT_FALSE(sandbox.ran_command_starting("push"));
  EXPECT_EQ(push_workspace_git(sandbox.folder("plain"), platform::CancelFlag{}).error().code,
            GitErrorCode::not_git_repository);
}

TEST(PullWorkspaceGit, WithoutUpstreamRefusesBeforeRunningGitPull) {
  GitSandbox sandbox;
  sandbox.setup(sandbox.root(), "git init -q --bare remote.git");
  const auto repo = sandbox.repository("repo");
  sandbox.setup(repo, "git remote add origin ../remote.git && git push -q origin main");
  EXPECT_EQ(pull_workspace_git(repo, platform::CancelFlag{}).error(), refused_input);
  EXPECT_FALSE(sandbox.ran_command_starting("pull"));
  EXPECT_EQ(pull_workspace_git(sandbox.folder("plain"), platform::CancelFlag{}).error().code,
            GitErrorCode::not_git_repository);
}

TEST(PullWorkspaceGit, FastForwardsOnlyAndLeavesADivergedBranchAlone) {
  GitSandbox sandbox;
  sandbox.setup(sandbox.root(), "git init -q --bare remote.git");
  const auto mine = sandbox.repository("mine");
  sandbox.setup(mine, "git remote add origin ../remote.git && git push -q -u origin main");
  sandbox.setup(sandbox.root(), "git clone -q -b main remote.git theirs");
  const auto theirs = sandbox.root() / "theirs";
  sandbox.setup(theirs, "printf 't\\n' > t.txt && git add t.txt && git commit -qm theirs && git push -q");

  ASSERT_TRUE(pull_workspace_git(mine, platform::CancelFlag{}).has_value());
  EXPECT_TRUE(sandbox.ran_command_starting("pull --ff-only"));
  EXPECT_TRUE(std::filesystem::exists(mine / "t.txt"));

  sandbox.setup(theirs, "printf 'u\\n' > u.txt && git add u.txt && git commit -qm again && git push -q");
  sandbox.setup(mine, "printf 'm\\n' > m.txt && git add m.txt && git commit -qm mine");
  const std::string before = sandbox.setup(mine, "git rev-parse HEAD");
  const auto diverged = pull_workspace_git(mine, platform::CancelFlag{});
  ASSERT_FALSE(diverged.has_value());
  EXPECT_EQ(diverged.error().code, GitErrorCode::git_command_failed);
  EXPECT_NE(diverged.error().exit_code.value_or(0), 0);
  EXPECT_EQ(sandbox.setup(mine, "git rev-parse HEAD"), before);
}

}  // namespace
}  // namespace brindlemoor::git
