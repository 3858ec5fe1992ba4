#include "agent_worktrees/run_review.hpp"
#include "agent_worktrees/run_worktree.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "git/git_test_support.hpp"

namespace brindlemoor::runs {
namespace {

namespace fs = std::filesystem;
using namespace std::string_literals;
using testing::write_file;

TEST(RunWorktreeChecksTest, RevisionsAreShortPlainAndNoOption) {
  for (const auto& good : {std::string(40, 'a'), "HEAD~2"s, "main^{commit}"s, "brindlemoor/x-1.2_3"s}) {
    EXPECT_TRUE(validate_git_revision_argument(good)) << good;
  }
  for (const auto& bad : {std::string(129, 'a'), "-rf"s, "a@{1}"s, "a b"s, "a\tb"s, "a\x7f"s, "a:b"s}) {
    const auto refused = validate_git_revision_argument(bad);
    ASSERT_FALSE(refused) << bad;
    EXPECT_EQ(refused.error().kind, RunReviewErrorKind::invalid_revision);
  }
}

TEST(RunWorktreeChecksTest, RelativePathsStayBelowTheWorktree) {
  for (const auto& good : {"a.txt"s, "./a/b"s, "src/.hidden"s, std::string(4096, 'a')}) {
    EXPECT_TRUE(validate_run_relative_path(good)) << good;
  }
  for (const auto& bad : {""s, "."s, "../a"s, "a/../../b"s, "/etc/passwd"s, "a\\b"s, "a\0b"s, std::string(4097, 'a')}) {
    const auto refused = validate_run_relative_path(bad);
    ASSERT_FALSE(refused) << bad;
    EXPECT_EQ(refused.error().kind, RunReviewErrorKind::invalid_path);
  }
}

TEST(RunWorktreeChecksTest, NameStatusOutputListsNewPathsAndLeavesExcludedOnesOut) {
  const std::string output =
      "M\0a.txt\0R087\0old.txt\0new.txt\0A\0node_modules/x\0C100\0c1\0c2\0D\0../up\0X\0odd\0R100\0gone.txt\0"s;
  EXPECT_EQ(collect_run_changed_files(output), (std::vector<RunChange>{{"a.txt", "modified"},
                                                                       {"new.txt", "renamed"},
                                                                       {"c2", "copied"},
                                                                       {"odd", "unknown"},
                                                                       {"gone.txt", "renamed"}}));
  EXPECT_TRUE(collect_run_changed_files("M\0"s).empty());
  EXPECT_TRUE(collect_run_changed_files("").empty());
}

TEST(RunWorktreeChecksTest, OnlyANulAmongTheFirst8000BytesMakesContentBinary) {
  const std::pair<std::size_t, bool> cases[] = {{0, true}, {7999, true}, {8000, false}, {9000, false}};
  for (const auto& [position, binary] : cases) {
    std::string bytes(9001, 'a');
    bytes[position] = '\0';
    EXPECT_EQ(is_binary_run_content(bytes), binary) << position;
  }
  EXPECT_FALSE(is_binary_run_content(""));
}

TEST(RunWorktreeChecksTest, NumstatCountsAndBinaryFiles) {
  const std::vector<std::pair<std::string, NumstatCounts>> cases{
      {"3\t1\tpath\n", {3, 1, false}},
      {"-\t-\tpic.png\n", {std::nullopt, std::nullopt, true}},
      {"", {0, 0, false}},
      {"+4 x", {4, 0, false}},
      {"7", {7, 0, false}},
      {"99999999999999999999 2", {0, 2, false}},
  };
  for (const auto& [text, counts] : cases) EXPECT_EQ(parse_numstat_counts(text), counts) << text;
}

class RunWorktreeTest : public ::testing::Test {
 protected:
  RunWorktreeTest() {
    sandbox.setup(repo, "printf 'one\\n' > a.txt && printf 'x\\ny\\n' > b.txt && git add . && git commit -qm two");
    auto created = create_run_worktree_at_head(
        repo, worktrees, {{}, "brindlemoor/12345678/codex-abcdefgh", worktrees / "run"}, platform::CancelFlag{});
    EXPECT_TRUE(created);
    if (created) {
      run.base_commit = created->base_commit;
      run.branch_name = created->branch;
      run.worktree_path = created->path.string();
    }
  }

  fs::path worktree() const { return run.worktree_path; }

  testing::GitSandbox sandbox;
  fs::path repo = sandbox.repository("repo");
  fs::path worktrees = sandbox.root() / "data" / "worktrees";
  AgentRun run = [] {
    AgentRun made;
    made.id = "run-1";
    made.status = AgentRunStatus::Completed;
    return made;
  }();
};

TEST_F(RunWorktreeTest, TheWorktreeStartsAtTheWorkspaceHead) {
  EXPECT_EQ(run.base_commit, sandbox.setup(repo, "git rev-parse HEAD"));
  EXPECT_EQ(sandbox.setup(worktree(), "git branch --show-current"), run.branch_name);
  auto review = review_agent_run_worktree(run);
  ASSERT_TRUE(review);
  EXPECT_TRUE(review->files.empty());
  EXPECT_FALSE(review->can_apply);
}

TEST_F(RunWorktreeTest, AReviewListsEveryChangeWithItsLineCounts) {
  sandbox.setup(worktree(), "git mv a.txt renamed.txt && printf 'x\\nz\\nw\\n' > b.txt");
  write_file(worktree() / "three.txt", "1\n2\n3\n");
  write_file(worktree() / "node_modules" / "x", "ignored\n");
  std::string nul_early(200, 'a');
  nul_early[100] = '\0';
  write_file(worktree() / "bin100", nul_early);
  std::string nul_late(9100, 'a');
  nul_late[9000] = '\0';
  write_file(worktree() / "late", nul_late);

  auto review = review_agent_run_worktree(run);
  ASSERT_TRUE(review) << static_cast<int>(review.error().kind);
  EXPECT_EQ(review->files, (std::vector<RunReviewFile>{{2, 1, "b.txt", "modified", false},
                                                       {std::nullopt, 0, "bin100", "added", true},
                                                       {1, 0, "late", "added", false},
                                                       // Counted on its own path, the new name is one added line.
                                                       {1, 0, "renamed.txt", "renamed", false},
                                                       {3, 0, "three.txt", "added", false}}));
  EXPECT_EQ(review->total_additions, 7);
  EXPECT_EQ(review->total_deletions, 1);
  EXPECT_TRUE(review->can_apply);
  EXPECT_EQ(review->run_id, "run-1");

  run.applied_at = "2025-01-01T00:00:00.000Z";
  EXPECT_FALSE(review_agent_run_worktree(run)->can_apply);
}

TEST_F(RunWorktreeTest, PathsSortByTheirBytesAndEachIsListedOnce) {
  // b.txt leaves the index but stays on disk: the diff says deleted and Git
  // lists it as untracked too. a.txt turns from a file into a folder.
  sandbox.setup(worktree(), "git rm -q --cached b.txt && rm a.txt && mkdir a.txt && printf 'x\\n' > a.txt/x");
  write_file(worktree() / "B.txt", "B\n");
  auto review = review_agent_run_worktree(run);
  ASSERT_TRUE(review) << static_cast<int>(review.error().kind);
  EXPECT_EQ(review->files, (std::vector<RunReviewFile>{{1, 0, "B.txt", "added", false},
                                                       {0, 1, "a.txt", "deleted", false},
                                                       {1, 0, "a.txt/x", "added", false},
                                                       {0, 2, "b.txt", "deleted", false}}));
}

TEST_F(RunWorktreeTest, AnUntrackedFileRemovedAfterGitListedItIsLeftOut) {
  write_file(worktree() / "kept.txt", "1\n");
  write_file(worktree() / "scratch.txt", "1\n2\n");
  const testing::ScopedEnvironment removing("BM_GIT_REMOVE_AFTER_UNTRACKED", (worktree() / "scratch.txt").string());
  auto review = review_agent_run_worktree(run);
  ASSERT_TRUE(review) << static_cast<int>(review.error().kind);
  EXPECT_FALSE(fs::exists(worktree() / "scratch.txt"));
  EXPECT_EQ(review->files, (std::vector<RunReviewFile>{{1, 0, "kept.txt", "added", false}}));
  EXPECT_EQ(review->total_additions, 1);
}

TEST_F(RunWorktreeTest, AnOversizedUntrackedFileFailsTheReview) {
  write_file(worktree() / "big.bin", std::string(5 * 1024 * 1024, 'a'));
  const auto review = review_agent_run_worktree(run);
  ASSERT_FALSE(review);
  EXPECT_EQ(review.error().kind, RunReviewErrorKind::refused_content);
  EXPECT_EQ(review.error().message, "The requested run file exceeds the read limit.");

  write_file(worktree() / "exact", std::string(run_file_read_limit, 'a'));
  EXPECT_TRUE(read_agent_run_file(worktree(), "exact"));
}

TEST_F(RunWorktreeTest, CleanedMissingAndUnpreparedRuns) {
  AgentRun unprepared = run;
  unprepared.base_commit.clear();
  auto empty = review_agent_run_worktree(unprepared);
  ASSERT_TRUE(empty);
  EXPECT_TRUE(empty->files.empty());

  AgentRun bad_base = run;
  bad_base.base_commit = "--output=x";
  EXPECT_EQ(review_agent_run_worktree(bad_base).error().kind, RunReviewErrorKind::invalid_revision);

  AgentRun no_id = run;
  no_id.id.clear();
  EXPECT_EQ(review_agent_run_worktree(no_id).error().message, "The agent run id is empty.");

  AgentRun cleaned = run;
  cleaned.cleaned_at = "2025-01-01T00:00:00.000Z";
  EXPECT_EQ(
      review_agent_run_worktree(cleaned).error(),
      (RunReviewError{RunReviewErrorKind::unavailable, "This agent run's worktree has already been cleaned up.", {}}));

  fs::remove_all(worktree());
  EXPECT_EQ(review_agent_run_worktree(run).error(),
            (RunReviewError{RunReviewErrorKind::unavailable, "This agent run's worktree is no longer available.", {}}));
}

TEST_F(RunWorktreeTest, FileReadsStayInsideTheWorktree) {
  fs::create_directories(worktree() / "folder");
  const auto folder = read_agent_run_file(worktree(), "folder");
  ASSERT_TRUE(folder);
  EXPECT_TRUE(folder->binary);
  EXPECT_TRUE(folder->bytes.empty());

  const auto readme = read_agent_run_file(worktree(), "README.md");
  ASSERT_TRUE(readme);
  EXPECT_EQ(readme->bytes, "hello\n");
  EXPECT_FALSE(readme->binary);

  write_file(sandbox.root() / "secret", "s");
  fs::create_symlink(sandbox.root() / "secret", worktree() / "link");
  const RunReviewError not_here{RunReviewErrorKind::unavailable, "That file is not available in this agent run.", {}};
  EXPECT_EQ(read_agent_run_file(worktree(), "link").error(), not_here);
  EXPECT_EQ(read_agent_run_file(worktree(), "missing.txt").error(), not_here);
  EXPECT_EQ(read_agent_run_file(worktree(), "../secret").error().kind, RunReviewErrorKind::invalid_path);
}

TEST_F(RunWorktreeTest, RemovalDeletesTheWorktreeAndOnlyTheApplicationsBranch) {
  ASSERT_TRUE(remove_run_worktree(repo, worktrees, worktree(), run.branch_name, platform::CancelFlag{}));
  EXPECT_FALSE(fs::exists(worktree()));
  EXPECT_EQ(sandbox.setup(repo, "git branch --list 'brindlemoor/*'"), "");
  EXPECT_EQ(sandbox.setup(repo, "git worktree list | wc -l | tr -d ' '"), "1");

  const fs::path other = worktrees / "other";
  sandbox.setup(repo, "git worktree add -q -b feature '" + other.string() + "'");
  ASSERT_TRUE(remove_run_worktree(repo, worktrees, other, "feature", platform::CancelFlag{}));
  EXPECT_FALSE(fs::exists(other));
  EXPECT_EQ(sandbox.setup(repo, "git branch --list feature"), "  feature");
}

TEST_F(RunWorktreeTest, RemovalRefusesPathsOutsideTheWorktreesFolder) {
  const fs::path outside = sandbox.folder("outside");
  write_file(outside / "keep", "k");
  for (const auto& target : {outside, worktrees, worktrees / ".." / "..", worktrees / "missing"}) {
    const auto refused = remove_run_worktree(repo, worktrees, target, "brindlemoor/x", platform::CancelFlag{});
    ASSERT_FALSE(refused) << target;
    EXPECT_EQ(refused.error().kind, RunReviewErrorKind::unavailable);
  }
  EXPECT_TRUE(fs::exists(outside / "keep"));
  EXPECT_TRUE(fs::exists(worktree() / "README.md"));
  EXPECT_FALSE(sandbox.ran_command_starting("worktree remove"));
}

}  // namespace
}  // namespace brindlemoor::runs
