#include "fixtures/dying_git.hpp"
#include "git/worktrees/interrupted_creations.hpp"
#include "projects/creation/project_creation_checks.hpp"
#include "projects/projects_test_support.hpp"
#include "storage/space_and_recovery/creation_journal.hpp"

#include <filesystem>

namespace brindlemoor::projects::test {
namespace {

namespace fs = std::filesystem;
constexpr std::string_view create_command = "phase_five_create_project_workspace";

// What a project workspace's creation leaves when it is cut short: by Git
// dying under it (its failure answered), by its row failing to be stored, or
// by a kill (the next start's sweep).
class WorkspaceCreationJournal : public ProjectCommandTest {
 protected:
  WorkspaceCreationJournal() : project_(add_project(sandbox_.repository("app"), "App")) {}

  json request(const std::string& name, json extra = json::object()) const {
    auto request = project_workspace_request(project_, name);
    request.update(extra);
    return request;
  }
  std::string branches() const {
    return sandbox_.setup(repo_, "git branch --format='%(refname:short)' | tr '\\n' ' '");
  }
  std::size_t journal_rows() {
    auto rows = storage::list_creations(*state_->database);
    EXPECT_TRUE(rows);
    return rows ? rows->size() : 0;
  }
  void expect_nothing_left(const std::string& name, const std::string& context) {
    EXPECT_FALSE(fs::exists(repo_ / name)) << context;
    EXPECT_EQ(branches(), "main ") << context;
    EXPECT_EQ(sandbox_.setup(repo_, "git worktree list | wc -l | tr -d ' '"), "1") << context;
    EXPECT_EQ(journal_rows(), 0U) << context;
  }

  json project_;
  fs::path repo_ = project_["path"].get<std::string>();
};

TEST_F(WorkspaceCreationJournal, GitCutShortLeavesNothingAndTheSameNameWorksAfterwards) {
  for (const std::string moment : {"branch", "locked", "added"}) {
    {
      const testing::DyingGit dying(moment);
      EXPECT_EQ(failure(create_command, request("Feature")), project_git_failed) << moment;
    }
    expect_nothing_left("Feature", moment);
  }
  EXPECT_EQ(answer(create_command, request("Feature"))["workspace"]["branch"], "app/feature");
  EXPECT_EQ(journal_rows(), 0U);
}

TEST_F(WorkspaceCreationJournal, AWorkspaceRowThatCannotBeStoredTakesItsWorktreeAndFolderBack) {
  run_sql("CREATE TRIGGER refuse_workspaces BEFORE INSERT ON workspaces BEGIN SELECT RAISE(FAIL, 'refused'); END;");
  const json storage_failed = error("STORAGE_FAILED", "Persistent workspace storage could not be updated.");
  EXPECT_EQ(failure(create_command, request("Feature")), storage_failed);
  expect_nothing_left("Feature", "worktree");
  EXPECT_EQ(failure(create_command, request("Shared", {{"kind", "folder"}})), storage_failed);
  expect_nothing_left("Shared", "folder");
}

TEST_F(WorkspaceCreationJournal, TheNextStartUndoesWhatAKillLeftAndTheCreationThenAnswers) {
  const auto head = sandbox_.setup(repo_, "git rev-parse HEAD");
  auto& database = *state_->database;
  ASSERT_TRUE(storage::record_creation(database, {.kind = storage::CreationKind::workspace_worktree,
                                                  .repository = repo_.string(),
                                                  .path = (repo_ / "Feature").string(),
                                                  .branch = "app/feature",
                                                  .base_commit = head,
                                                  .steps = storage::creation_steps_from_text("branch folder")}));
  sandbox_.setup(repo_, "git worktree add -q --lock -b app/feature Feature");
  ASSERT_TRUE(storage::record_creation(database, {.kind = storage::CreationKind::workspace_folder,
                                                  .path = (repo_ / "Shared").string(),
                                                  .steps = storage::creation_steps_from_text("folder")}));
  fs::create_directory(repo_ / "Shared");

  const auto swept =
      git::finish_interrupted_creations(database, projects::project_creation_checks(), platform::CancelFlag{});
  ASSERT_TRUE(swept);
  EXPECT_TRUE(swept->kept.empty()) << git::describe_creation_sweep(*swept);
  expect_nothing_left("Feature", "after the start");
  expect_nothing_left("Shared", "after the start");
  EXPECT_EQ(answer(create_command, request("Feature"))["workspace"]["branch"], "app/feature");
  EXPECT_TRUE(answer(create_command, request("Shared", {{"kind", "folder"}})).contains("workspace"));
}

}  // namespace
}  // namespace brindlemoor::projects::test
