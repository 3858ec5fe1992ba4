#include "git/worktrees/folder_rollback.hpp"

#include "git/git_test_support.hpp"

#include <gtest/gtest.h>

namespace brindlemoor::git {
namespace {

namespace fs = std::filesystem;
using testing::read_file;
using testing::write_file;

// Everything `git status` and the files show of the folder, ignored ones too.
std::string state_of(const testing::GitSandbox& sandbox, const fs::path& repo) {
  return sandbox.setup(repo,
                       "git status --porcelain --ignored && git rev-parse HEAD && git diff --cached && "
                       "find . -path ./.git -prune -o -printf '%y %p %l\\n' | sort && "
                       "cat a.txt staged.txt ignored.log own.txt");
}

TEST(FolderRollback, AnApplyThatWentWrongIsUndoneFileIndexAndHead) {
  testing::GitSandbox sandbox;
  const fs::path repo = sandbox.repository("repo");
  const fs::path outside = sandbox.folder("outside");
  sandbox.setup(
      repo,
      "printf 'a\\n' > a.txt && mkdir -p dir && printf 'd\\n' > dir/d.txt && printf '*.log\\n' > .gitignore && "
      "ln -s a.txt link && git add . && git commit -qm base && "
      "printf 'staged\\n' > staged.txt && git add staged.txt && printf 'then edited\\n' >> staged.txt && "
      "printf 'mine\\n' > own.txt && printf 'log\\n' > ignored.log");
  const std::string before = state_of(sandbox, repo);

  const platform::CancelFlag cancel;
  auto rollback = prepare_folder_rollback(repo, std::nullopt, true, cancel);
  ASSERT_TRUE(rollback);

  // What a failed apply and re-base could leave.
  sandbox.setup(repo,
                "printf 'changed\\n' > a.txt && rm own.txt && printf 'new\\n' > new.txt && mkdir -p made/deep && "
                "printf 'x\\n' > made/deep/x.txt && rm -r dir && printf 'file now\\n' > dir && "
                "rm link && mkdir link && printf 'l\\n' > link/l.txt && git add -A && "
                "git -c user.name=a -c user.email=a@b commit -qm moved");
  fs::remove(repo / "staged.txt");
  fs::create_symlink(outside / "target.txt", repo / "staged.txt");
  ASSERT_EQ(read_file(repo / "a.txt"), "changed\n");

  ASSERT_TRUE(roll_back_folder(*rollback, cancel));
  EXPECT_EQ(state_of(sandbox, repo), before);
  EXPECT_TRUE(fs::is_symlink(repo / "link"));
  EXPECT_FALSE(fs::exists(repo / "made"));
  EXPECT_TRUE(fs::is_empty(outside));
}

TEST(FolderRollback, AGivenSnapshotIsWhatComesBack) {
  testing::GitSandbox sandbox;
  const fs::path repo = sandbox.repository("repo");
  sandbox.setup(repo, "printf 'a\\n' > a.txt && git add . && git commit -qm base");
  const std::string snapshot = sandbox.setup(repo, "git rev-parse HEAD");
  write_file(repo / "b.txt", "b\n");

  const platform::CancelFlag cancel;
  auto rollback = prepare_folder_rollback(repo / ".", snapshot, false, cancel);
  ASSERT_TRUE(rollback);
  EXPECT_FALSE(rollback->head);
  write_file(repo / "a.txt", "changed\n");
  ASSERT_TRUE(roll_back_folder(*rollback, cancel));
  EXPECT_EQ(read_file(repo / "a.txt"), "a\n");
  // Not in the snapshot: gone, as an apply's new file would be.
  EXPECT_FALSE(fs::exists(repo / "b.txt"));
}

}  // namespace
}  // namespace brindlemoor::git
