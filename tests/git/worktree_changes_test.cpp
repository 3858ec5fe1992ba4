#include "git/worktrees/worktree_changes.hpp"

#include "git/git_test_support.hpp"

#include <gtest/gtest.h>

namespace brindlemoor::git {
namespace {

namespace fs = std::filesystem;
using testing::GitSandbox;
using testing::write_file;
using Paths = std::vector<std::string>;

TEST(WorktreePathRules, SplitValidateAndExclude) {
  EXPECT_EQ(split_nul_separated(std::string("a\0b c\0", 6)), (Paths{"a", "b c"}));
  EXPECT_EQ(split_nul_separated(std::string("\0\0x", 3)), (Paths{"x"}));
  EXPECT_EQ(split_nul_separated(""), Paths{});

  for (const std::string path : {"./a", "a b/c", ".hidden", "a/.b./c"}) {
    EXPECT_TRUE(validate_relative_git_path(path)) << path;
  }
  for (const std::string& path : Paths{"", std::string("a\0b", 3), "/a", "\\a", "C:\\a", "c:a", "a/../b", ".."}) {
    EXPECT_FALSE(validate_relative_git_path(path)) << path;
  }

  for (const std::string path : {"node_modules", "node_modules/x/y", ".brindlemoor-cache", ".brindlemoor-cache/a"}) {
    EXPECT_TRUE(is_excluded_change_path(path)) << path;
  }
  for (const std::string path :
       {"node_modules_extra/x", "Node_Modules/x", "app/node_modules/x", ".brindlemoor-cachex"}) {
    EXPECT_FALSE(is_excluded_change_path(path)) << path;
  }

  std::set<std::string> paths;
  insert_valid_path(paths, "ok");
  insert_valid_path(paths, "../no");
  EXPECT_EQ(paths, (std::set<std::string>{"ok"}));
}

TEST(WorktreeListings, ExcludedPathsLeaveTheChangeListsOnly) {
  GitSandbox sandbox;
  const auto repo = sandbox.repository("repo");
  const auto base = sandbox.setup(repo, "git rev-parse HEAD");
  sandbox.setup(repo,
                "mkdir -p node_modules/pkg .brindlemoor-cache node_modules_extra Node_Modules app/node_modules && "
                "for f in node_modules/pkg/i.js .brindlemoor-cache/c node_modules_extra/e Node_Modules/n "
                "app/node_modules/a 'sp ace.txt'; do echo x > \"$f\"; done && "
                "printf 'staged\\n' > staged.txt && git add staged.txt && printf 'edit\\n' >> README.md");

  const auto changed = list_changed_paths_since_base(repo, base, platform::CancelFlag{});
  ASSERT_TRUE(changed);
  EXPECT_EQ(*changed, (Paths{"README.md", "staged.txt", "Node_Modules/n", "app/node_modules/a", "node_modules_extra/e",
                             "sp ace.txt"}));

  const auto uncommitted = list_uncommitted_paths(repo, platform::CancelFlag{});
  ASSERT_TRUE(uncommitted);
  EXPECT_TRUE(uncommitted->contains("node_modules/pkg/i.js"));
  EXPECT_TRUE(uncommitted->contains(".brindlemoor-cache/c"));
  EXPECT_TRUE(uncommitted->contains("staged.txt"));
  EXPECT_TRUE(uncommitted->contains("README.md"));
  EXPECT_EQ(uncommitted->size(), 8U);

  sandbox.setup(repo, "git add -A");
  EXPECT_EQ(
      *list_staged_paths(repo, base, platform::CancelFlag{}),
      (Paths{"Node_Modules/n", "README.md", "app/node_modules/a", "node_modules_extra/e", "sp ace.txt", "staged.txt"}));
  EXPECT_EQ(list_staged_paths(repo, "no-such-commit", platform::CancelFlag{}).error().kind,
            WorktreeError::Kind::command);
}

TEST(WorktreeComparison, SameContentCases) {
  testing::TempDir dir;
  const auto a = dir / "a";
  const auto b = dir / "b";
  write_file(a / "same.txt", "same");
  write_file(b / "same.txt", "same");
  write_file(a / "last.txt", std::string(40'000, 'x') + "1");
  write_file(b / "last.txt", std::string(40'000, 'x') + "2");
  write_file(b / "only-b.txt", "b");
  fs::create_directories(a / "dir");
  fs::create_directories(b / "dir");
  fs::create_symlink("same.txt", a / "link");
  fs::create_symlink("same.txt", b / "link");
  fs::create_symlink("last.txt", a / "other-link");
  fs::create_symlink("same.txt", b / "other-link");
  fs::create_symlink("same.txt", a / "link-vs-file");
  write_file(b / "link-vs-file", "same");

  const struct {
    std::string path;
    bool same;
  } cases[] = {
      {"missing.txt", true}, {"same.txt", true}, {"last.txt", false},   {"only-b.txt", false},
      {"dir", false},        {"link", true},     {"other-link", false}, {"link-vs-file", false},
  };
  for (const auto& test : cases) {
    const auto same = paths_have_same_content(a, b, test.path);
    ASSERT_TRUE(same) << test.path;
    EXPECT_EQ(*same, test.same) << test.path;
  }
  EXPECT_EQ(paths_have_same_content(a, b, "../a/same.txt").error().kind, WorktreeError::Kind::invalid_path);
}

TEST(WorktreeComparison, PartitionKeepsOrderAndDropsWhatTheTargetAlreadyHas) {
  testing::TempDir dir;
  const auto source = dir / "source";
  const auto target = dir / "target";
  for (const std::string name : {"c.txt", "same.txt", "a.txt", "untouched.txt"}) write_file(source / name, "source");
  write_file(target / "c.txt", "target");
  write_file(target / "same.txt", "source");
  write_file(target / "a.txt", "target");
  const auto partition = partition_paths_by_target_changes(
      source, target, {"a.txt", "c.txt", "same.txt", "elsewhere.txt"}, {"c.txt", "untouched.txt", "same.txt", "a.txt"});
  ASSERT_TRUE(partition);
  EXPECT_EQ(partition->conflicting, (Paths{"c.txt", "a.txt"}));
  EXPECT_EQ(partition->clean, (Paths{"untouched.txt"}));
}

TEST(WorktreeSelections, OutsideAndRetain) {
  EXPECT_FALSE(any_path_outside({}, {}));
  EXPECT_FALSE(any_path_outside({"a", "b"}, {"b", "a", "c"}));
  EXPECT_TRUE(any_path_outside({"a", "B"}, {"a", "b"}));

  Paths paths = {"c", "a", "b", "a"};
  retain_listed_paths(paths, {"a", "c"});
  EXPECT_EQ(paths, (Paths{"c", "a", "a"}));
  retain_listed_paths(paths, {});
  EXPECT_TRUE(paths.empty());
}

}  // namespace
}  // namespace brindlemoor::git
