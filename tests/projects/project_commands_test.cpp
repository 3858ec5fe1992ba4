#include "projects/projects_test_support.hpp"
#include "support/random/uuid.hpp"
#include "support/text/utf8.hpp"

#include <filesystem>

namespace brindlemoor::projects::test {
namespace {

const json requires_git =
    error("PROJECT_REQUIRES_GIT", "Choose a Git repository folder or allow Brindlemoor to initialize Git.");
const json already_exists = error("PROJECT_ALREADY_EXISTS", "A project already exists for this folder.");
const json directory_missing = error("PROJECT_DIRECTORY_MISSING", "Choose an existing folder for this project.");

using ProjectCreation = ProjectCommandTest;

TEST_F(ProjectCreation, PlainFolderNeedsPermissionToInitializeGitAndThenGetsBranchMain) {
  const auto folder = sandbox_.folder("plain");
  const json request{{"path", folder.string()}, {"name", "Plain"}, {"initializeGit", false}};
  EXPECT_EQ(failure("phase_five_create_project", request), requires_git);
  EXPECT_FALSE(std::filesystem::exists(folder / ".git"));
  EXPECT_EQ(count("SELECT count(*) FROM projects"), 0);

  // The sandbox's own default branch is "trunk": "main" comes from the command.
  const auto project = add_project(folder, "Plain", {{"initializeGit", true}});
  EXPECT_EQ(sandbox_.setup(folder, "git symbolic-ref --short HEAD"), "main");
  EXPECT_EQ(project["kind"], "git");
  EXPECT_EQ(project["repositoryPath"], folder.string());
  EXPECT_EQ(project["defaultBranch"], "main");
  EXPECT_EQ(project["name"], "Plain");
  EXPECT_TRUE(support::parse_uuid(project["id"].get<std::string>()));
}

TEST_F(ProjectCreation, SameFolderTwiceIsRefusedAlsoThroughALink) {
  const auto repo = sandbox_.repository("repo");
  add_project(repo);
  std::filesystem::create_directory_symlink(repo, sandbox_.root() / "link");
  for (const auto& path : {repo, sandbox_.root() / "link", repo / "."}) {
    const json request{{"path", path.string()}, {"name", "Again"}, {"initializeGit", false}};
    EXPECT_EQ(failure("phase_five_create_project", request), already_exists) << path;
  }
  EXPECT_EQ(query_text("SELECT name FROM projects"), "App");
}

TEST_F(ProjectCreation, FolderInsideARepositoryKeepsItsOwnPathAndTheRootAsRepository) {
  const auto repo = sandbox_.repository("repo");
  std::filesystem::create_directories(repo / "packages" / "web");
  const auto project = add_project(repo / "packages" / "web");
  EXPECT_EQ(project["path"], (repo / "packages" / "web").string());
  EXPECT_EQ(project["repositoryPath"], repo.string());
  EXPECT_EQ(project["defaultBranch"], "main");
}

TEST_F(ProjectCreation, InitialCommitOnlyWhereThereIsNone) {
  const auto fresh = sandbox_.folder("fresh");
  add_project(fresh, "Fresh", {{"initializeGit", true}, {"createInitialCommit", true}});
  EXPECT_EQ(sandbox_.setup(fresh, "git log --format='%an|%s'"), "Brindlemoor|Initial commit");

  const auto repo = sandbox_.repository("repo");
  add_project(repo, "Repo", {{"createInitialCommit", true}});
  EXPECT_EQ(sandbox_.setup(repo, "git rev-list --count HEAD"), "1");
}

TEST_F(ProjectCreation, DetachedHeadStoresMain) {
  const auto repo = sandbox_.repository("repo");
  sandbox_.setup(repo, "git checkout -q --detach");
  EXPECT_EQ(add_project(repo)["defaultBranch"], "main");
}

TEST_F(ProjectCreation, KindsAndNames) {
  const auto folder = sandbox_.folder("notes");
  std::string wide;
  for (int i = 0; i < 80; ++i) wide += "\xC3\xA9";
  const struct {
    json extra;
    json expected;  // null: created
  } cases[] = {
      {{{"kind", "Folder"}}, desktop_request_invalid},
      {{{"kind", "svn"}}, desktop_request_invalid},
      {{{"name", "   "}}, invalid_project_request},
      {{{"name", wide + "x"}}, invalid_project_request},
      {{{"path", (sandbox_.root() / "missing").string()}}, directory_missing},
      {{{"path", (sandbox_.root() / "gitconfig").string()}}, directory_missing},
      {{{"name", "  " + wide + "  "}, {"kind", "folder"}}, nullptr},
  };
  for (const auto& c : cases) {
    json request{{"path", folder.string()}, {"name", "Notes"}, {"initializeGit", false}};
    request.update(c.extra);
    const auto reply = call("phase_five_create_project", request);
    if (c.expected.is_null()) {
      EXPECT_TRUE(reply.answer.ok) << c.extra << reply.answer.json;
    } else {
      EXPECT_EQ(reply.value(), c.expected) << c.extra;
    }
  }
  const auto project = answer("phase_five_create_project", {{"path", sandbox_.folder("other").string()},
                                                            {"name", "Other"},
                                                            {"initializeGit", false},
                                                            {"kind", "folder"}})["projects"];
  ASSERT_EQ(project.size(), 2u);
  EXPECT_EQ(project[0]["name"], wide);
  EXPECT_EQ(project[0]["kind"], "folder");
  EXPECT_EQ(project[0]["defaultBranch"], "");
  EXPECT_EQ(project[0]["repositoryPath"], project[0]["path"]);
  EXPECT_FALSE(std::filesystem::exists(folder / ".git"));
}

TEST_F(ProjectCreation, RequestNeedsInitializeGitEvenForAFolderAndSkipsUnknownKeys) {
  const auto folder = sandbox_.folder("notes");
  const auto reply = call("phase_five_create_project", {{"path", folder.string()}, {"name", "N"}, {"kind", "folder"}});
  EXPECT_EQ(reply.plain_failure(),
            "invalid args `request` for command `phase_five_create_project`: missing field `initializeGit`");
  EXPECT_TRUE(call("phase_five_create_project",
                   {{"path", folder.string()}, {"name", "N"}, {"kind", "folder"}, {"initializeGit", false}, {"x", 1}})
                  .answer.ok);
}

using ProjectRename = ProjectCommandTest;

TEST_F(ProjectRename, NameIsTrimmedAndCountedInBytes) {
  const auto id = add_project(sandbox_.repository("repo"))["id"].get<std::string>();
  std::string forty_wide;
  for (int i = 0; i < 40; ++i) forty_wide += "\xC3\xA9";
  const struct {
    std::string project_id;
    std::string name;
    json expected;  // null: renamed
  } cases[] = {
      {id, "  Renamed  ", nullptr},
      {id, forty_wide, nullptr},
      {id, forty_wide + "\xC3\xA9", desktop_request_invalid},
      {id, " \t ", desktop_request_invalid},
      {"not-a-uuid", "Name", desktop_request_invalid},
      {"{" + id + "}", "Name", project_not_found},  // compared as sent
      {support::new_uuid_text(), "Name", project_not_found},
  };
  for (const auto& c : cases) {
    const auto reply = call("phase_five_rename_project", {{"projectId", c.project_id}, {"name", c.name}});
    if (c.expected.is_null()) {
      EXPECT_TRUE(reply.answer.ok) << c.name << reply.answer.json;
      EXPECT_EQ(query_text("SELECT name FROM projects"), support::trim_white_space(c.name));
    } else {
      EXPECT_EQ(reply.value(), c.expected) << c.project_id << " " << c.name;
    }
  }
}

using ProjectRemoval = ProjectCommandTest;

TEST_F(ProjectRemoval, HidesOnlyTheProjectsVisibleWorkspacesAndDropsTheirTranscripts) {
  const auto notes = add_project(sandbox_.folder("notes"), "Notes", {{"kind", "folder"}});
  const auto other = add_project(sandbox_.folder("other"), "Other", {{"kind", "folder"}});
  answer("phase_five_create_project_workspace", project_workspace_request(notes, "Visible"));
  answer("phase_five_create_project_workspace", project_workspace_request(notes, "Hidden"));
  answer("phase_five_create_project_workspace", project_workspace_request(other, "Elsewhere"));
  run_sql(
      "UPDATE workspaces SET is_visible = 0 WHERE name = 'Hidden';"
      "INSERT INTO terminal_transcripts (workspace_id,terminal_id,output,updated_at) "
      "SELECT id, 't', 'x', '2024-05-01T00:00:00.000Z' FROM workspaces;");

  const auto snapshot = answer("phase_five_remove_project", {{"projectId", notes["id"]}});
  ASSERT_EQ(snapshot["projects"].size(), 1u);
  EXPECT_EQ(snapshot["projects"][0]["name"], "Other");
  ASSERT_EQ(snapshot["workspaces"].size(), 1u);
  EXPECT_EQ(snapshot["workspaces"][0]["name"], "Elsewhere");
  EXPECT_EQ(count("SELECT count(*) FROM workspaces"), 3);  // hidden, never deleted
  EXPECT_EQ(count("SELECT count(*) FROM terminal_transcripts t JOIN workspaces w ON w.id = t.workspace_id "
                  "WHERE w.name IN ('Elsewhere', 'Hidden')"),
            2);
  EXPECT_EQ(count("SELECT count(*) FROM terminal_transcripts"), 2);

  EXPECT_EQ(failure("phase_five_remove_project", {{"projectId", notes["id"]}}), project_not_found);
  EXPECT_EQ(failure("phase_five_remove_project", {{"projectId", "x/y"}}), desktop_request_invalid);
}

// Also those of a workspace beyond the hundred that a snapshot lists.
TEST_F(ProjectRemoval, StopsTheTerminalsOfTheProjectsWorkspaces) {
  add_listed_workspaces(100);
  const auto notes = add_project(sandbox_.folder("notes"), "Notes", {{"kind", "folder"}});
  auto request = project_workspace_request(notes, "Running");
  request.erase("startWorkspace");
  request["terminals"] = {"cmd"};
  answer("phase_five_create_project_workspace", request);
  const auto id = query_text("SELECT id FROM workspaces WHERE name = 'Running'").value_or("");
  EXPECT_EQ(terminals::list_running_workspace_ids(*state_->terminals), std::vector<std::string>{id});

  answer("phase_five_remove_project", {{"projectId", notes["id"]}});
  EXPECT_TRUE(terminals::list_running_workspace_ids(*state_->terminals).empty());
}

}  // namespace
}  // namespace brindlemoor::projects::test
