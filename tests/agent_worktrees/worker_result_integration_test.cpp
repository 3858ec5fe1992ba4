#include "agent_worktrees/worker_result_integration.hpp"

#include "git/git_test_support.hpp"

#include <gtest/gtest.h>

namespace brindlemoor::integration {
namespace {

namespace fs = std::filesystem;
using git::WorktreeError;
using git::WorktreeResult;
using testing::GitSandbox;
using testing::read_file;
using testing::write_file;
using Paths = std::vector<std::string>;

const std::string binary_base("\0\xff\x01 base", 8);
const std::string binary_run("\x89PNG\0\0\xfe\r\n", 9);

// A workspace repository (the target) and an agent's worktree of it (the
// source), both starting at one commit; patch files go to a temporary folder
// of the test's own, which must be empty again after every call.
class WorkerResultIntegration : public ::testing::Test {
 protected:
  WorkerResultIntegration() {
    write_file(repo_ / "bin.dat", binary_base);
    sandbox_.setup(repo_,
                   "printf 'one\\n' > a.txt && printf 'two\\n' > b.txt && printf 'three\\n' > c.txt && "
                   "git add . && git commit -qm files");
    base_ = sandbox_.setup(repo_, "git rev-parse HEAD");
    sandbox_.setup(repo_, "git worktree add -q -b brindlemoor/run '" + source_.string() + "' " + base_);
  }

  WorktreeChangeSource source() const { return {"run-1", base_, "brindlemoor/run", source_, {}, {}}; }

  WorktreeResult<IntegrationOutcome> integrate(ConflictStrategy strategy, const std::optional<Paths>& selection = {}) {
    return integrate_source(source(), strategy, selection);
  }

  WorktreeResult<IntegrationOutcome> integrate_source(const WorktreeChangeSource& from, ConflictStrategy strategy,
                                                      const std::optional<Paths>& selection = {}) {
    auto result = team_run_integrate_worker_result(from, repo_, strategy, platform::CancelFlag{}, selection);
    EXPECT_TRUE(fs::is_empty(temporary_)) << "a patch file was left behind";
    return result;
  }

  std::string staged(const fs::path& where) const { return sandbox_.setup(where, "git diff --cached --name-status"); }
  std::string status(const fs::path& where) const { return sandbox_.setup(where, "git status --porcelain"); }

  GitSandbox sandbox_;
  fs::path repo_ = sandbox_.repository("repo");
  fs::path source_ = sandbox_.root() / "worktrees" / "run";
  fs::path temporary_ = sandbox_.folder("tmp");
  testing::ScopedEnvironment tmpdir_{"TMPDIR", temporary_.string()};
  std::string base_;
};

void expect_outcome(const WorktreeResult<IntegrationOutcome>& result, std::string_view outcome,
                    const Paths& conflicts) {
  ASSERT_TRUE(result) << "failed with kind " << static_cast<int>(result.error().kind);
  EXPECT_EQ(result->outcome, outcome);
  EXPECT_EQ(result->conflicts, conflicts);
}

TEST_F(WorkerResultIntegration, CleanChangesArriveAsUnstagedWorkingFiles) {
  sandbox_.setup(source_, "rm a.txt && mkdir -p new/deep && printf 'created\\n' > new/deep/file.txt");
  write_file(source_ / "bin.dat", binary_run);
  write_file(repo_ / "notes.txt", "the user's own untracked file\n");

  expect_outcome(integrate(ConflictStrategy::abort), "applied", {});
  EXPECT_FALSE(fs::exists(repo_ / "a.txt"));
  EXPECT_EQ(read_file(repo_ / "bin.dat"), binary_run);
  EXPECT_EQ(read_file(repo_ / "new/deep/file.txt"), "created\n");
  EXPECT_EQ(read_file(repo_ / "notes.txt"), "the user's own untracked file\n");
  EXPECT_EQ(staged(repo_), "");
  EXPECT_EQ(status(repo_), " D a.txt\n M bin.dat\n?? new/\n?? notes.txt");
  // Everything the agent did, its new file too, is staged in its worktree.
  EXPECT_EQ(staged(source_), "D\ta.txt\nM\tbin.dat\nA\tnew/deep/file.txt");
}

TEST_F(WorkerResultIntegration, AbortReportsConflictsAndChangesNeitherSide) {
  sandbox_.setup(source_, "printf 'run\\n' > made.txt && printf 'run b\\n' > b.txt");
  sandbox_.setup(repo_, "printf 'mine\\n' > made.txt");

  expect_outcome(integrate(ConflictStrategy::abort), "conflicts", {"made.txt"});
  EXPECT_EQ(read_file(repo_ / "made.txt"), "mine\n");
  EXPECT_EQ(read_file(repo_ / "b.txt"), "two\n");
  EXPECT_EQ(status(repo_), "?? made.txt");
  EXPECT_EQ(staged(source_), "");
  EXPECT_EQ(read_file(source_ / "made.txt"), "run\n");
}

TEST_F(WorkerResultIntegration, NothingToBringOverIsEmptyUnderEveryStrategy) {
  const struct {
    std::string name;
    std::string source_script;
    std::string target_script;
  } cases[] = {
      {"no change", "true", "true"},
      {"only dependencies", "mkdir -p node_modules/pkg && echo x > node_modules/pkg/i.js", "true"},
      {"the same edit on both sides", "printf 'same\\n' > b.txt && printf 'new\\n' > both.txt",
       "printf 'same\\n' > b.txt && printf 'new\\n' > both.txt"},
  };
  for (const auto& test : cases) {
    sandbox_.setup(source_, "git reset -q --hard && git clean -qfdx && " + test.source_script);
    sandbox_.setup(repo_, "git reset -q --hard && git clean -qfdx && " + test.target_script);
    const std::string target_before = status(repo_);
    for (auto strategy : {ConflictStrategy::abort, ConflictStrategy::keep_workspace, ConflictStrategy::use_run}) {
      SCOPED_TRACE(test.name + " under " + std::string(git::conflict_strategy_text(strategy)));
      expect_outcome(integrate(strategy), "empty", {});
      EXPECT_EQ(status(repo_), target_before);
    }
  }
}

TEST_F(WorkerResultIntegration, UseRunTakesTheSourcesVersionAndStagesIt) {
  sandbox_.setup(source_, "rm a.txt && printf 'run c\\n' > c.txt && printf 'run b\\n' > b.txt");
  sandbox_.setup(repo_, "printf 'mine a\\n' > a.txt && printf 'mine c\\n' > c.txt");

  expect_outcome(integrate(ConflictStrategy::use_run), "applied", {"a.txt", "c.txt"});
  EXPECT_FALSE(fs::exists(repo_ / "a.txt"));
  EXPECT_EQ(read_file(repo_ / "c.txt"), "run c\n");
  EXPECT_EQ(read_file(repo_ / "b.txt"), "run b\n");
  EXPECT_EQ(staged(repo_), "D\ta.txt\nM\tc.txt");  // the patched b.txt stays unstaged
}

TEST_F(WorkerResultIntegration, KeepWorkspaceWithOnlyConflictsWritesNothing) {
  sandbox_.setup(source_, "printf 'run a\\n' > a.txt && rm c.txt");
  sandbox_.setup(repo_, "printf 'mine a\\n' > a.txt && printf 'mine c\\n' > c.txt && git add c.txt");
  const std::string before = status(repo_);

  expect_outcome(integrate(ConflictStrategy::keep_workspace), "applied", {"a.txt", "c.txt"});
  EXPECT_EQ(read_file(repo_ / "a.txt"), "mine a\n");
  EXPECT_EQ(read_file(repo_ / "c.txt"), "mine c\n");
  EXPECT_EQ(status(repo_), before);
}

TEST_F(WorkerResultIntegration, ASelectionNarrowsWhatIsBroughtOver) {
  sandbox_.setup(source_, "printf 'run a\\n' > a.txt && printf 'run b\\n' > b.txt && printf 'new\\n' > n.txt");
  sandbox_.setup(repo_, "printf 'mine b\\n' > b.txt");

  // An empty selection brings nothing, conflicts included, under use-run too.
  expect_outcome(integrate(ConflictStrategy::use_run, Paths{}), "empty", {});
  EXPECT_EQ(read_file(repo_ / "a.txt"), "one\n");
  EXPECT_EQ(read_file(repo_ / "b.txt"), "mine b\n");

  expect_outcome(integrate(ConflictStrategy::use_run, Paths{"n.txt", "b.txt"}), "applied", {"b.txt"});
  EXPECT_EQ(read_file(repo_ / "a.txt"), "one\n");
  EXPECT_EQ(read_file(repo_ / "b.txt"), "run b\n");
  EXPECT_EQ(read_file(repo_ / "n.txt"), "new\n");
}

TEST_F(WorkerResultIntegration, AnUnchangedSelectedPathIsInvalidInput) {
  sandbox_.setup(source_, "printf 'run a\\n' > a.txt && mkdir node_modules && echo x > node_modules/x.js");
  for (const Paths& selection : {Paths{"a.txt", "c.txt"}, Paths{"node_modules/x.js"}, Paths{"missing.txt"}}) {
    const auto result = integrate(ConflictStrategy::use_run, selection);
    ASSERT_FALSE(result) << selection.back();
    EXPECT_EQ(result.error().kind, WorktreeError::Kind::invalid_path);
  }
  EXPECT_EQ(staged(source_), "");
  EXPECT_EQ(read_file(repo_ / "a.txt"), "one\n");
}

TEST_F(WorkerResultIntegration, AnUnusableSourceIsRefusedBeforeAnyGitCommand) {
  sandbox_.setup(source_, "printf 'run a\\n' > a.txt");
  auto applied = source();
  applied.applied_at = "2026-01-01T00:00:00.000Z";
  auto cleaned = source();
  cleaned.cleaned_at = "2026-01-01T00:00:00.000Z";
  auto without_base = source();
  without_base.base_commit.clear();
  sandbox_.clear_runs();
  for (const auto& refused : {applied, cleaned, without_base}) {
    const auto result = integrate_source(refused, ConflictStrategy::use_run);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().kind, WorktreeError::Kind::invalid_path);
  }
  EXPECT_TRUE(sandbox_.runs().empty());
  EXPECT_EQ(read_file(repo_ / "a.txt"), "one\n");
}

TEST_F(WorkerResultIntegration, APatchTheTargetRefusesIsReportedAsConflicts) {
  // The workspace moved on after the worktree was made: a.txt is clean there
  // but no longer what the patch expects.
  sandbox_.setup(repo_, "printf 'committed\\n' > a.txt && git commit -qam moved");
  sandbox_.setup(source_, "printf 'run a\\n' > a.txt && printf 'new\\n' > n.txt");

  expect_outcome(integrate(ConflictStrategy::keep_workspace), "conflicts", {"a.txt", "n.txt"});
  EXPECT_EQ(read_file(repo_ / "a.txt"), "committed\n");
  EXPECT_FALSE(fs::exists(repo_ / "n.txt"));
  EXPECT_EQ(status(repo_), "");
  EXPECT_EQ(staged(source_), "M\ta.txt\nA\tn.txt");
}

TEST_F(WorkerResultIntegration, AFailingGitCommandIsTheFailure) {
  sandbox_.setup(source_, "printf 'run a\\n' > a.txt");
  platform::CancelFlag cancelled;
  cancelled.set();
  const auto result = team_run_integrate_worker_result(source(), repo_, ConflictStrategy::abort, cancelled);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().kind, WorktreeError::Kind::command);

  const auto not_a_repository =
      team_run_integrate_worker_result(source(), sandbox_.folder("plain"), ConflictStrategy::abort, {});
  ASSERT_FALSE(not_a_repository);
  EXPECT_EQ(not_a_repository.error().kind, WorktreeError::Kind::command);
  EXPECT_TRUE(fs::is_empty(temporary_));
}

}  // namespace
}  // namespace brindlemoor::integration
