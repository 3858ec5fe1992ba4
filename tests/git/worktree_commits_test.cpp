#include "git/worktrees/worktree_commits.hpp"

#include "git/git_test_support.hpp"

#include <gtest/gtest.h>

namespace brindlemoor::git {
namespace {

using testing::GitSandbox;
using testing::write_file;

TEST(WorktreeCommits, OneLineOfAtMost200CharactersByBrindlemoorOrHeadWhenNothingIsStaged) {
  GitSandbox sandbox;
  const auto repo = sandbox.repository("repo");
  const std::string head = sandbox.setup(repo, "git rev-parse HEAD");
  const platform::CancelFlag cancel;

  const auto unchanged = stage_and_commit_worktree(repo, "nothing to commit", cancel);
  ASSERT_TRUE(unchanged);
  EXPECT_EQ(*unchanged, head);

  write_file(repo / "new.txt", "new\n");
  const auto committed = stage_and_commit_worktree(repo, "first\r\nsecond\n" + std::string(300, 'x'), cancel);
  ASSERT_TRUE(committed);
  EXPECT_NE(*committed, head);
  EXPECT_EQ(*committed, sandbox.setup(repo, "git rev-parse HEAD"));
  EXPECT_EQ(sandbox.setup(repo, "git log -1 --format=%P%n%an%n%cn%n%s"),
            head + "\nBrindlemoor\nBrindlemoor\n" + "first  second " + std::string(186, 'x'));
  EXPECT_EQ(sandbox.setup(repo, "git status --porcelain"), "");
}

}  // namespace
}  // namespace brindlemoor::git
