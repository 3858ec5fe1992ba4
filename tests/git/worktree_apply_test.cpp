#include "git/worktrees/worktree_apply.hpp"

#include "git/git_test_support.hpp"
#include "git/worktrees/worktree_changes.hpp"

#include <gtest/gtest.h>

#include <unistd.h>

namespace brindlemoor::git {
namespace {

namespace fs = std::filesystem;
using testing::GitSandbox;
using testing::read_file;
using testing::write_file;
using Paths = std::vector<std::string>;

// A repository with a worktree on a branch of its own: the source of an
// apply, with the repository's own folder as the target.
class WorktreeApply : public ::testing::Test {
 protected:
  WorktreeApply() {
    sandbox_.setup(repo_,
                   "printf 'one\\n' > a.txt && printf 'two\\n' > b.txt && printf 'three\\n' > c.txt && "
                   "git add . && git commit -qm files");
    base_ = sandbox_.setup(repo_, "git rev-parse HEAD");
    sandbox_.setup(repo_, "git worktree add -q -b brindlemoor/run '" + source_.string() + "' " + base_);
  }

  WorktreeResult<WorktreeApplyOutcome> apply(Paths patch_paths, Paths conflict_paths, ConflictStrategy strategy) {
    sandbox_.setup(source_, "git add -A");
    return apply_binary_diff_with_check(
        {std::move(patch_paths), std::move(conflict_paths), source_, base_, patch_, {}, strategy, repo_});
  }

  GitSandbox sandbox_;
  fs::path repo_ = sandbox_.repository("repo");
  fs::path source_ = sandbox_.root() / "worktrees" / "run";
  std::string base_;
  ApplyPatchFile patch_file_ = create_apply_patch_file().value();
  fs::path patch_ = patch_file_.path;
};

fs::perms permissions(const fs::path& path) { return fs::symlink_status(path).permissions(); }

TEST(ApplyPatchFile, IsNewPrivateAndGoesAwayWithItsFolder) {
  fs::path folder;
  fs::path file;
  {
    auto made = create_apply_patch_file();
    ASSERT_TRUE(made);
    auto other = create_apply_patch_file();
    ASSERT_TRUE(other);
    folder = made->folder.folder();
    file = made->path;
    EXPECT_NE(other->folder.folder(), folder);
    EXPECT_EQ(folder.parent_path(), fs::temp_directory_path());
    EXPECT_TRUE(folder.filename().string().starts_with("brindlemoor-apply-" + std::to_string(::getpid()) + "-"));
    EXPECT_EQ(file.parent_path(), folder);
    EXPECT_TRUE(file.filename().string().starts_with("brindlemoor-apply-"));
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(file)));
    EXPECT_EQ(fs::file_size(file), 0U);
    EXPECT_EQ(permissions(folder), fs::perms::owner_all);
    EXPECT_EQ(permissions(file), fs::perms::owner_read | fs::perms::owner_write);
  }
  EXPECT_FALSE(fs::exists(fs::symlink_status(file)));
  EXPECT_FALSE(fs::exists(fs::symlink_status(folder)));
}

TEST_F(WorktreeApply, NothingToApplyRunsNoGit) {
  sandbox_.clear_runs();
  const struct {
    ConflictStrategy strategy;
    std::string_view outcome;
  } cases[] = {{ConflictStrategy::abort, "empty"},
               {ConflictStrategy::keep_workspace, "empty"},
               {ConflictStrategy::use_run, "applied"}};
  for (const auto& test : cases) {
    const auto outcome = apply_binary_diff_with_check({{}, {}, source_, base_, patch_, {}, test.strategy, repo_});
    ASSERT_TRUE(outcome);
    EXPECT_EQ(outcome->outcome, test.outcome);
    EXPECT_TRUE(outcome->paths.empty());
  }
  EXPECT_TRUE(sandbox_.runs().empty());
}

TEST_F(WorktreeApply, APatchThatDoesNotApplyLeavesTheTargetAlone) {
  write_file(source_ / "a.txt", "one from the run\n");
  write_file(source_ / "new.bin", std::string("\0\1\2binary", 9));
  write_file(repo_ / "a.txt", "something else entirely\n");
  const auto outcome = apply({"a.txt", "new.bin"}, {}, ConflictStrategy::keep_workspace);
  ASSERT_TRUE(outcome);
  EXPECT_EQ(outcome->outcome, "conflicts");
  EXPECT_EQ(outcome->paths, (Paths{"a.txt", "new.bin"}));
  EXPECT_EQ(read_file(repo_ / "a.txt"), "something else entirely\n");
  EXPECT_FALSE(fs::exists(repo_ / "new.bin"));
  EXPECT_GT(fs::file_size(patch_), 0U);
}

TEST_F(WorktreeApply, ConflictingPathsFollowTheStrategy) {
  write_file(source_ / "a.txt", "run a\n");
  write_file(source_ / "b.txt", "run b\n");
  write_file(source_ / "c.txt", "run c\n");
  write_file(source_ / "bin.dat", std::string("\0\xff\x01", 3));
  write_file(repo_ / "b.txt", "mine b\n");
  write_file(repo_ / "c.txt", "mine c\n");

  const auto kept = apply({"a.txt", "bin.dat"}, {"b.txt", "c.txt"}, ConflictStrategy::keep_workspace);
  ASSERT_TRUE(kept);
  EXPECT_EQ(kept->outcome, "applied");
  EXPECT_EQ(kept->paths, (Paths{"b.txt", "c.txt"}));
  EXPECT_EQ(read_file(repo_ / "a.txt"), "run a\n");
  EXPECT_EQ(read_file(repo_ / "bin.dat"), std::string("\0\xff\x01", 3));
  EXPECT_EQ(read_file(repo_ / "b.txt"), "mine b\n");
  EXPECT_EQ(sandbox_.setup(repo_, "git diff --cached --name-only"), "");  // the patch touches working files only

  sandbox_.setup(repo_, "git checkout -q -- a.txt && rm bin.dat");
  const auto used = apply({"a.txt", "bin.dat"}, {"b.txt", "c.txt"}, ConflictStrategy::use_run);
  ASSERT_TRUE(used);
  EXPECT_EQ(used->outcome, "applied");
  EXPECT_EQ(read_file(repo_ / "b.txt"), "run b\n");
  EXPECT_EQ(read_file(repo_ / "c.txt"), "run c\n");
  EXPECT_EQ(sandbox_.setup(repo_, "git diff --cached --name-only"), "b.txt\nc.txt");
}

TEST(CopyChangedPath, MirrorsFilesFoldersAndDeletions) {
  testing::TempDir dir;
  const auto source = dir / "source";
  const auto target = dir / "target";
  write_file(source / "tree" / "file.txt", "file");
  write_file(source / "tree" / "deep" / "more.txt", "more");
  write_file(dir / "secret.txt", "outside the source");
  fs::create_directories(dir / "outside-folder");
  fs::create_symlink(dir / "secret.txt", source / "tree" / "to-secret");
  fs::create_directory_symlink(dir / "outside-folder", source / "tree" / "to-folder");
  fs::create_directory_symlink("deep", source / "tree" / "to-deep");
  write_file(target / "gone" / "old.txt", "old");
  write_file(target / "tree" / "stale.txt", "stale");

  ASSERT_TRUE(copy_changed_path(source, target, "gone"));
  EXPECT_FALSE(fs::exists(target / "gone"));

  ASSERT_TRUE(copy_changed_path(source, target, "tree"));
  EXPECT_EQ(read_file(target / "tree" / "file.txt"), "file");
  EXPECT_EQ(read_file(target / "tree" / "deep" / "more.txt"), "more");
  EXPECT_FALSE(fs::exists(target / "tree" / "stale.txt"));
  // Links are made again as links and never read through.
  for (const std::string link : {"to-secret", "to-folder", "to-deep"}) {
    EXPECT_TRUE(fs::is_symlink(target / "tree" / link)) << link;
    EXPECT_EQ(fs::read_symlink(target / "tree" / link), fs::read_symlink(source / "tree" / link)) << link;
  }

  write_file(source / "single.txt", "new");
  fs::permissions(source / "single.txt", fs::perms::owner_all);
  write_file(target / "elsewhere.txt", "keep me");
  fs::create_symlink(target / "elsewhere.txt", target / "single.txt");
  ASSERT_TRUE(copy_changed_path(source, target, "single.txt"));
  EXPECT_FALSE(fs::is_symlink(target / "single.txt"));
  EXPECT_EQ(read_file(target / "single.txt"), "new");
  EXPECT_EQ(fs::status(target / "single.txt").permissions(), fs::perms::owner_all);
  EXPECT_EQ(read_file(target / "elsewhere.txt"), "keep me");

  EXPECT_EQ(copy_changed_path(source, target, "../secret.txt").error().kind, WorktreeError::Kind::invalid_path);
  EXPECT_EQ(copy_changed_path(source, target, "tree/to-folder/x").error().kind, WorktreeError::Kind::invalid_path);
}

TEST(ConflictStrategyText, RoundTrips) {
  for (auto strategy : {ConflictStrategy::abort, ConflictStrategy::keep_workspace, ConflictStrategy::use_run}) {
    EXPECT_EQ(conflict_strategy_from_text(conflict_strategy_text(strategy)), strategy);
  }
  EXPECT_EQ(conflict_strategy_text(ConflictStrategy::keep_workspace), "keep-workspace");
  EXPECT_EQ(conflict_strategy_from_text("Use-Run"), std::nullopt);
}

}  // namespace
}  // namespace brindlemoor::git
