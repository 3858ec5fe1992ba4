#include "fixtures/dying_git.hpp"
#include "git/worktrees/interrupted_creations.hpp"
#include "projects/creation/project_creation_checks.hpp"
#include "projects/projects_test_support.hpp"
#include "storage/space_and_recovery/creation_journal.hpp"

#include <filesystem>
#include <functional>
#include <optional>

namespace brindlemoor::projects::test {
namespace {

namespace fs = std::filesystem;
constexpr std::string_view create_project_command = "phase_five_create_project";

// What a project's Git set-up leaves when it is cut short: by Git dying
// under its first commit or by its row failing to be stored (the failure
// answered), or by a kill (the next start's sweep). The folder holds the
// user's files throughout.
class ProjectGitJournal : public ProjectCommandTest {
 protected:
  ProjectGitJournal() {
    testing::write_file(folder_ / "notes.txt", "mine\n");
    testing::write_file(folder_ / "drafts" / "plan.md", "also mine\n");
  }

  json request(const fs::path& folder) const {
    return {{"path", folder.string()}, {"name", "Notes"}, {"initializeGit", true}, {"createInitialCommit", true}};
  }
  std::size_t journal_rows() {
    auto rows = storage::list_creations(*state_->database);
    EXPECT_TRUE(rows);
    return rows ? rows->size() : 0;
  }
  void expect_users_files(const std::string& context) {
    EXPECT_EQ(testing::read_file(folder_ / "notes.txt"), "mine\n") << context;
    EXPECT_EQ(testing::read_file(folder_ / "drafts" / "plan.md"), "also mine\n") << context;
  }

  fs::path folder_ = sandbox_.folder("notes");
};

TEST_F(ProjectGitJournal, AFailedSetUpTakesBackOnlyTheRepositoryItMade) {
  // A repository of the user's own, without a commit yet.
  const fs::path repo = sandbox_.folder("empty");
  sandbox_.setup(repo, "git init -q -b main");
  const json storage_failed = error("STORAGE_FAILED", "Persistent workspace storage could not be updated.");
  const auto refuse_projects = [&] {
    run_sql("CREATE TRIGGER refuse_projects BEFORE INSERT ON projects BEGIN SELECT RAISE(FAIL, 'refused'); END;");
  };
  const struct {
    std::string cut;
    std::function<void()> arrange;
    json expected;
  } cases[] = {{"the first commit", [] {}, project_git_failed}, {"the row", refuse_projects, storage_failed}};
  for (const auto& failing : cases) {
    failing.arrange();
    for (const auto& folder : {folder_, repo}) {
      const auto context = failing.cut + " in " + folder.filename().string();
      {
        std::optional<testing::DyingGit> dying;
        if (failing.cut == "the first commit") dying.emplace("commit");
        EXPECT_EQ(failure(create_project_command, request(folder)), failing.expected) << context;
      }
      EXPECT_EQ(journal_rows(), 0U) << context;
      EXPECT_EQ(count("SELECT count(*) FROM projects"), 0) << context;
    }
    EXPECT_FALSE(fs::exists(folder_ / ".git")) << failing.cut;
    expect_users_files(failing.cut);
    EXPECT_TRUE(fs::exists(repo / ".git" / "HEAD")) << "the repository that was there stays";
  }
  run_sql("DROP TRIGGER refuse_projects");
  answer(create_project_command, request(folder_));
  EXPECT_EQ(sandbox_.setup(folder_, "git log --format=%s"), "Initial commit");
  EXPECT_EQ(journal_rows(), 0U);
}

TEST_F(ProjectGitJournal, TheNextStartUndoesASetUpWithoutItsRowAndFinishesOneItsRowNames) {
  // Killed between "git init" and the project's row, its first commit's locks held.
  ASSERT_TRUE(storage::record_creation(*state_->database, {.kind = storage::CreationKind::project_git,
                                                           .owner_id = "6f1c2a9e-0000-4000-8000-000000000000",
                                                           .repository = folder_.string(),
                                                           .path = folder_.string(),
                                                           .steps = storage::creation_steps_from_text("repository")}));
  sandbox_.setup(folder_, "git init -q -b main && touch .git/index.lock .git/next-index-77.lock");

  // Killed after the row of another project, before the journal's row went.
  const fs::path named = sandbox_.folder("named");
  const auto project = add_project(named, "Named", {{"initializeGit", true}});
  ASSERT_TRUE(storage::record_creation(*state_->database, {.kind = storage::CreationKind::project_git,
                                                           .owner_id = project["id"].get<std::string>(),
                                                           .repository = named.string(),
                                                           .path = named.string(),
                                                           .steps = storage::creation_steps_from_text("repository")}));
  sandbox_.setup(named, "touch .git/index.lock");

  const auto swept =
      git::finish_interrupted_creations(*state_->database, projects::project_creation_checks(), platform::CancelFlag{});
  ASSERT_TRUE(swept);
  EXPECT_EQ(swept->named, 1U);
  EXPECT_TRUE(swept->kept.empty()) << git::describe_creation_sweep(*swept);
  EXPECT_FALSE(fs::exists(folder_ / ".git"));
  expect_users_files("after the start");
  EXPECT_TRUE(fs::exists(named / ".git" / "HEAD"));
  EXPECT_FALSE(fs::exists(named / ".git" / "index.lock"));
  EXPECT_EQ(journal_rows(), 0U);

  answer(create_project_command, request(folder_));
  EXPECT_EQ(sandbox_.setup(folder_, "git log --format=%s && git status --porcelain | wc -l | tr -d ' '"),
            "Initial commit\n2");
}

}  // namespace
}  // namespace brindlemoor::projects::test
