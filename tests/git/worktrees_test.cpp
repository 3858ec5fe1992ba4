#include "git/worktrees/worktrees.hpp"

#include "git/git_test_support.hpp"

#include <gtest/gtest.h>

#include <fstream>

namespace brindlemoor::git {
namespace {

namespace fs = std::filesystem;
using testing::GitSandbox;
using Kind = WorktreeError::Kind;

TEST(RunGitCommand, TrimsTheEndOnlyAndKeepsTheOutputOfAFailure) {
  GitSandbox sandbox;
  const auto repo = sandbox.repository("repo");
  const auto head = run_git_command(repo, {"rev-parse", "HEAD"}, 30, platform::CancelFlag{});
  ASSERT_TRUE(head);
  EXPECT_EQ(*head, sandbox.setup(repo, "git rev-parse HEAD"));
  EXPECT_EQ(head->size(), 40U);
  EXPECT_EQ(*run_git_command(repo, {"-c", "alias.say=!printf '  x \\r\\n'", "say"}, 30, platform::CancelFlag{}), "  x");

  const auto failed = run_git_command(repo, {"rev-parse", "--verify", "no-such-ref"}, 30, platform::CancelFlag{});
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().kind, Kind::command);
  EXPECT_EQ(failed.error().command.output.exit_code, 128);
  EXPECT_FALSE(failed.error().command.output.standard_error.empty());
}

TEST(ResolvePathWithinRoot, RefusesEveryWayOut) {
  testing::TempDir dir;
  const auto root = dir / "root";
  fs::create_directories(root / "inside" / "deep");
  fs::create_directories(dir / "outside");
  fs::create_directory_symlink(dir / "outside", root / "out");
  fs::create_directory_symlink(root / "inside", root / "in");
  fs::create_symlink(dir / "outside" / "missing", root / "dangling-out");
  fs::create_symlink("inside/missing", root / "dangling-in");

  const std::string refused[] = {"../x", "a/../b",   "/etc", "\\x",          "\\\\server\\share", "C:\\x",
                                 "C:x",  "a\\..\\b", "out",  "out/new/file", "in/../../outside",  "dangling-out"};
  for (const auto& relative : refused) {
    const auto resolved = resolve_path_within_root(root, relative);
    ASSERT_FALSE(resolved) << relative;
    EXPECT_EQ(resolved.error().kind, Kind::invalid_path) << relative;
  }
  const std::string accepted[] = {"./inside/./deep", "missing/twice/over", "in/deep/file", "dangling-in", "a b"};
  for (const auto& relative : accepted) {
    const auto resolved = resolve_path_within_root(root, relative);
    ASSERT_TRUE(resolved) << relative;
    EXPECT_EQ(*resolved, root / relative);
  }
  EXPECT_FALSE(resolve_path_within_root(dir / "no-root", "a"));
}

TEST(AddGitWorktree, ChecksThePlanBeforeGitRuns) {
  GitSandbox sandbox;
  const auto repo = sandbox.repository("repo");
  const auto base = sandbox.setup(repo, "git rev-parse HEAD");
  const auto root = sandbox.root() / "worktrees";
  fs::create_directories(sandbox.root() / "elsewhere");
  const struct {
    fs::path path;
    std::string branch;
  } refused[] = {
      {sandbox.root() / "elsewhere" / "wt", "brindlemoor/a"},
      {root, "brindlemoor/a"},
      {root / "", "brindlemoor/a"},
      {root / "taken", "brindlemoor/a"},
      {root / "link" / "wt", "brindlemoor/a"},
      {root / "fresh", "feature/a"},
      {root / "fresh", "Brindlemoor/a"},
  };
  fs::create_directories(root / "taken");
  fs::create_directory_symlink(sandbox.root() / "elsewhere", root / "link");
  sandbox.clear_runs();
  for (const auto& plan : refused) {
    const auto added = add_git_worktree(repo, root, {"", plan.branch, plan.path}, base, platform::CancelFlag{});
    ASSERT_FALSE(added) << plan.path;
    EXPECT_EQ(added.error().kind, Kind::invalid_path) << plan.path;
  }
  EXPECT_TRUE(sandbox.runs().empty());

  const auto other_root = sandbox.root() / "made" / "by" / "the" / "call";
  EXPECT_FALSE(add_git_worktree(repo, other_root, {"", "nope", other_root / "x"}, base, platform::CancelFlag{}));
  EXPECT_TRUE(fs::is_directory(other_root));
}

TEST(AddGitWorktree, AddsTheWorktreeOnItsOwnBranch) {
  GitSandbox sandbox;
  const auto repo = sandbox.repository("repo");
  const auto base = sandbox.setup(repo, "git rev-parse HEAD");
  const auto root = sandbox.root() / "worktrees";
  const fs::path planned = root / "runs" / "run-1234abcd" / "";
  sandbox.clear_runs();
  const auto added =
      add_git_worktree(repo, root, {"", "brindlemoor/run-1234abcd", planned}, base, platform::CancelFlag{});
  ASSERT_TRUE(added) << static_cast<int>(added.error().kind);
  EXPECT_EQ(added->base_commit, base);
  EXPECT_EQ(added->branch, "brindlemoor/run-1234abcd");
  EXPECT_EQ(added->path, root / "runs" / "run-1234abcd");
  const std::vector<std::string> runs = {"branch -- brindlemoor/run-1234abcd " + base,
                                         "worktree add " + added->path.string() + " brindlemoor/run-1234abcd"};
  EXPECT_EQ(sandbox.runs(), runs);
  EXPECT_EQ(sandbox.setup(added->path, "git branch --show-current && cat README.md"),
            "brindlemoor/run-1234abcd\nhello");

  const auto again =
      add_git_worktree(repo, root, {"", "brindlemoor/run-1234abcd", root / "other"}, base, platform::CancelFlag{});
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error().kind, Kind::command);
}

TEST(AddGitWorktree, AFailedAddLeavesNoFolderItMade) {
  GitSandbox sandbox;
  const auto repo = sandbox.repository("repo");
  const auto base = sandbox.setup(repo, "git rev-parse HEAD");
  const auto root = sandbox.root() / "worktrees";
  fs::create_directories(root / "workspace" / "kept");
  // A branch that exists already makes "git branch" fail after the folders above the worktree were made.
  sandbox.setup(repo, "git branch brindlemoor/taken");
  const auto added = add_git_worktree(repo, root, {"", "brindlemoor/taken", root / "workspace" / "item" / "claude"},
                                      base, platform::CancelFlag{});
  ASSERT_FALSE(added);
  EXPECT_EQ(added.error().kind, Kind::command);
  EXPECT_FALSE(fs::exists(root / "workspace" / "item"));
  EXPECT_TRUE(fs::is_directory(root / "workspace" / "kept"));
}

TEST(RemoveEmptyFoldersBelow, StopsAtTheFirstFolderInUseAndNeverTakesTheRoot) {
  GitSandbox sandbox;
  const auto root = sandbox.root() / "worktrees";
  fs::create_directories(root / "w" / "task" / "run");
  fs::create_directories(root / "w" / "other");
  fs::create_directories(root / "lone" / "item");
  std::ofstream(root / "w" / "task" / "note") << "x";

  remove_empty_folders_below(root / "w" / "task" / "run", root);
  EXPECT_FALSE(fs::exists(root / "w" / "task" / "run"));
  EXPECT_TRUE(fs::exists(root / "w" / "task" / "note"));

  remove_empty_folders_below(root / "lone" / "item", root / "");
  EXPECT_FALSE(fs::exists(root / "lone"));
  EXPECT_TRUE(fs::is_directory(root / "w" / "other"));

  remove_empty_folders_below(root / "w" / "other", root);
  EXPECT_TRUE(fs::is_directory(root / "w" / "task"));
  fs::remove(root / "w" / "task" / "note");
  remove_empty_folders_below(root / "w" / "task", root);
  EXPECT_TRUE(fs::is_directory(root));
  EXPECT_TRUE(fs::is_empty(root));
  // An empty folder outside the root stays.
  fs::create_directories(sandbox.root() / "elsewhere-empty");
  remove_empty_folders_below(sandbox.root() / "elsewhere-empty", root);
  EXPECT_TRUE(fs::is_directory(sandbox.root() / "elsewhere-empty"));
}

TEST(WorktreeIds, CutToEightBytes) {
  EXPECT_EQ(worktree_dir_name_from_id(std::nullopt), std::nullopt);
  EXPECT_EQ(worktree_dir_name_from_id("0f8fad5b-d9cb-469f-a165-70867728950e"), "-0f8fad5b");
  EXPECT_EQ(worktree_dir_name_from_id("abc"), "-abc");
  EXPECT_EQ(take_id_prefix("abcdefghij", 8), "abcdefgh");
  EXPECT_EQ(take_id_prefix("abcdefgé", 8), "abcdefg");  // never half a character
}

}  // namespace
}  // namespace brindlemoor::git
