#include "projects/projects_test_support.hpp"
#include "support/random/uuid.hpp"

#include <filesystem>

namespace brindlemoor::projects::test {
namespace {

const json kind_mismatch = error("WORKSPACE_KIND_MISMATCH", "Reopen this workspace using its original workspace type.");

class ProjectWorkspace : public ProjectCommandTest {
 protected:
  // A Git project "App" on a repository with one commit.
  json git_project() { return add_project(sandbox_.repository("app"), "App"); }
  json create(const json& project, const std::string& name, json extra = json::object()) {
    auto request = project_workspace_request(project, name);
    if (extra.is_object()) request.update(extra);
    return answer("phase_five_create_project_workspace", request)["workspace"];
  }
  json refuse(const json& project, const std::string& name, json extra = json::object()) {
    auto request = project_workspace_request(project, name);
    if (extra.is_object()) request.update(extra);
    return failure("phase_five_create_project_workspace", request);
  }
  std::string worktrees(const std::filesystem::path& repo) {
    return sandbox_.setup(repo, "git worktree list --porcelain | grep -E '^(worktree|branch) '");
  }
};

TEST_F(ProjectWorkspace, GeneratedBranchSkipsTakenNamesAndGetsARegisteredWorktree) {
  const auto project = git_project();
  const std::filesystem::path repo = project["path"].get<std::string>();
  sandbox_.setup(repo, "git branch app/feature && git branch app/feature-2");

  const auto shown = create(project, "Feature");
  const auto folder = repo / "Feature";
  EXPECT_EQ(shown["branch"], "app/feature-3");
  EXPECT_EQ(shown["path"], folder.string());
  EXPECT_EQ(shown["projectId"], project["id"]);
  EXPECT_EQ(shown["repositoryPath"], project["repositoryPath"]);
  EXPECT_EQ(shown["isGitRepository"], true);
  EXPECT_EQ(shown["headCommit"], sandbox_.setup(repo, "git rev-parse --short=12 HEAD"));
  EXPECT_EQ(shown["dirtyFiles"], 0);
  EXPECT_NE(worktrees(repo).find("worktree " + folder.string() + "\nbranch refs/heads/app/feature-3"),
            std::string::npos)
      << worktrees(repo);
}

// Git keeps branches as paths: "main" leaves no room for "main/…", nor
// "app/feature/x" for "app/feature".
TEST_F(ProjectWorkspace, GeneratedBranchAvoidsBranchesInItsPathBothWays) {
  const struct {
    std::string project;
    std::string branches;  // made before the workspace
    std::string expected;
  } cases[] = {
      {"main", "", "main-2/feature"},
      {"Main", "git branch main-2", "main-3/feature"},
      {"App", "git branch app/feature/x", "app/feature-2"},
      {"App", "git branch app/feature && git branch app/feature-2/x", "app/feature-3"},
  };
  for (const auto& c : cases) {
    const auto repo = sandbox_.repository("r" + std::to_string(&c - cases));
    if (!c.branches.empty()) sandbox_.setup(repo, c.branches);
    EXPECT_EQ(create(add_project(repo, c.project), "Feature")["branch"], c.expected) << c.project << c.branches;
  }

  const auto project = add_project(sandbox_.repository("requested"), "App");
  const std::filesystem::path repo = project["path"].get<std::string>();
  sandbox_.setup(repo, "git branch topic/a");
  const auto exists = error("BRANCH_ALREADY_EXISTS", "A branch with this name already exists in the project.");
  EXPECT_EQ(refuse(project, "A", {{"branch", "main/a"}}), exists);
  EXPECT_EQ(refuse(project, "A", {{"branch", "topic"}}), exists);
  EXPECT_EQ(refuse(project, "A", {{"branch", "topic/a/b"}}), exists);
  EXPECT_FALSE(std::filesystem::exists(repo / "A"));
  EXPECT_EQ(create(project, "A", {{"branch", "topic/b"}})["branch"], "topic/b");
}

TEST_F(ProjectWorkspace, RequestedBranchIsTrimmedAndChecked) {
  const auto project = git_project();
  const std::filesystem::path repo = project["path"].get<std::string>();
  sandbox_.setup(repo, "git branch taken");
  const auto invalid_branch = error("INVALID_BRANCH_NAME", "Choose a valid Git branch name for this workspace.");
  EXPECT_EQ(refuse(project, "A", {{"branch", "bad..name"}}), invalid_branch);
  EXPECT_EQ(refuse(project, "A", {{"branch", "-b"}}), invalid_branch);
  EXPECT_EQ(refuse(project, "A", {{"branch", "taken"}}),
            error("BRANCH_ALREADY_EXISTS", "A branch with this name already exists in the project."));
  EXPECT_FALSE(std::filesystem::exists(repo / "A"));

  EXPECT_EQ(create(project, "A", {{"branch", "  topic/a  "}})["branch"], "topic/a");
  EXPECT_EQ(create(project, "B", {{"branch", "   "}})["branch"], "app/b");
}

TEST_F(ProjectWorkspace, KindFollowsTheProjectAndMustSuitIt) {
  const auto notes = add_project(sandbox_.folder("notes"), "Notes", {{"kind", "folder"}});
  const auto shared = create(notes, "Shared");
  EXPECT_EQ(shared["isGitRepository"], false);
  EXPECT_EQ(shared["branch"], "");
  EXPECT_EQ(shared["headCommit"], "");
  EXPECT_TRUE(shared["repositoryPath"].is_null());
  EXPECT_TRUE(std::filesystem::is_directory(sandbox_.root() / "notes" / "Shared"));

  EXPECT_EQ(refuse(notes, "Tree", {{"kind", "worktree"}}),
            error("PROJECT_REQUIRES_GIT", "Choose Shared folder for a project without Git."));
  EXPECT_EQ(refuse(notes, "Other", {{"branch", "topic"}}), desktop_request_invalid);
  EXPECT_EQ(refuse(notes, "Other", {{"kind", "Folder"}}), desktop_request_invalid);

  const auto app = git_project();
  EXPECT_EQ(create(app, "Tree")["isGitRepository"], true);
  EXPECT_EQ(create(app, "Plain", {{"kind", "folder"}})["isGitRepository"], false);
}

TEST_F(ProjectWorkspace, CommonChecksComeFirst) {
  const auto project = git_project();
  const struct {
    std::string name;
    json extra;
    json expected;
  } cases[] = {
      {".hidden", {}, invalid_project_request},
      {"a:b", {}, invalid_project_request},
      {"tab\there", {}, invalid_project_request},
      {std::string(81, 'n'), {}, invalid_project_request},
      {"Ok", {{"terminals", json::array()}}, invalid_project_request},
      {"Ok",
       {{"terminals", json::array({"cmd", "cmd", "cmd", "cmd", "cmd", "cmd", "cmd", "cmd", "cmd", "cmd"})}},
       invalid_project_request},
      {"Ok", {{"permissionMode", "Standard"}}, invalid_project_request},
      {"Ok", {{"terminals", {"gemini"}}}, desktop_request_invalid},
      {"Ok", {{"projectId", "not-a-uuid"}}, desktop_request_invalid},
      {"Ok", {{"projectId", support::new_uuid_text()}}, project_not_found},
      {"Ok", {{"kind", "svn"}}, desktop_request_invalid},
  };
  for (const auto& c : cases) EXPECT_EQ(refuse(project, c.name, c.extra), c.expected) << c.name << c.extra;
  EXPECT_EQ(sandbox_.setup(project["path"].get<std::string>(), "git branch --list | wc -l | tr -d ' '"), "1");
}

TEST_F(ProjectWorkspace, RepositoryWithoutCommitAndTakenFolders) {
  const auto empty = add_project(sandbox_.folder("empty"), "Empty", {{"initializeGit", true}});
  EXPECT_EQ(refuse(empty, "Feature"),
            error("PROJECT_REQUIRES_COMMIT",
                  "Create at least one commit in the project repository before adding workspaces."));

  const auto project = git_project();
  const std::filesystem::path repo = project["path"].get<std::string>();
  std::filesystem::create_directory(repo / "docs");
  EXPECT_EQ(refuse(project, "docs"), workspace_path_exists);
  EXPECT_EQ(refuse(project, "docs", {{"kind", "folder"}}), workspace_path_exists);
  create(project, "Visible");
  EXPECT_EQ(refuse(project, "Visible"), workspace_path_exists);  // a visible workspace is not reopened
}

// A terminal that cannot be served is refused before any branch, worktree or
// folder is made, so that the same request can be sent again once it can.
TEST_F(ProjectWorkspace, UnavailableTerminalLeavesNothingBehind) {
  const auto project = git_project();
  const std::filesystem::path repo = project["path"].get<std::string>();
  EXPECT_EQ(refuse(project, "Feature", {{"terminals", {"kilo"}}}), profile_unavailable);
  EXPECT_EQ(refuse(project, "Shared", {{"kind", "folder"}, {"terminals", {"kilo"}}}), profile_unavailable);
  EXPECT_FALSE(std::filesystem::exists(repo / "Feature"));
  EXPECT_FALSE(std::filesystem::exists(repo / "Shared"));
  EXPECT_EQ(sandbox_.setup(repo, "git branch --list | wc -l | tr -d ' '"), "1");
  EXPECT_EQ(create(project, "Feature")["branch"], "app/feature");
}

TEST_F(ProjectWorkspace, HiddenWorktreeWorkspaceIsReopenedOnItsOwnBranch) {
  const auto project = git_project();
  const auto first = create(project, "Feature");
  run_sql("UPDATE workspaces SET is_visible = 0");

  EXPECT_EQ(
      refuse(project, "Feature", {{"branch", "other"}}),
      error("WORKSPACE_REOPEN_BRANCH_MISMATCH", "The existing workspace is on a different branch than requested."));
  EXPECT_EQ(refuse(project, "Feature", {{"kind", "folder"}}), kind_mismatch);
  const auto reopened = create(project, "Feature", {{"branch", "app/feature"}});
  EXPECT_EQ(reopened["id"], first["id"]);
  EXPECT_EQ(reopened["branch"], "app/feature");
  EXPECT_NE(reopened["tabs"][0]["id"], first["tabs"][0]["id"]);  // a fresh first tab
  EXPECT_EQ(count("SELECT count(*) FROM workspaces"), 1);
}

TEST_F(ProjectWorkspace, ReopenChecksThatTheFolderIsStillTheProjectsWorktree) {
  const auto project = git_project();
  const std::filesystem::path repo = project["path"].get<std::string>();
  create(project, "Gone");
  create(project, "Unregistered");
  create(project, "Foreign");
  run_sql("UPDATE workspaces SET is_visible = 0");

  sandbox_.setup(repo, "git worktree remove Unregistered && mkdir Unregistered");
  EXPECT_EQ(refuse(project, "Unregistered"),
            error("WORKSPACE_REOPEN_NOT_REGISTERED",
                  "The existing folder is not a registered Git worktree for this project."));

  sandbox_.setup(repo, "git worktree remove Foreign && mkdir Foreign && cd Foreign && git init -q");
  EXPECT_EQ(refuse(project, "Foreign"), error("WORKSPACE_REOPEN_REPOSITORY_MISMATCH",
                                              "The existing folder belongs to a different Git repository."));

  // A file where the folder was: nothing to reopen.
  sandbox_.setup(repo, "git worktree remove Gone && printf x > Gone");
  EXPECT_EQ(refuse(project, "Gone"),
            error("WORKSPACE_REOPEN_PATH_MISSING", "The existing workspace folder could not be found."));
}

TEST_F(ProjectWorkspace, DetachedWorktreeIsReopened) {
  const auto project = git_project();
  const std::filesystem::path repo = project["path"].get<std::string>();
  const auto first = create(project, "Loose");
  run_sql("UPDATE workspaces SET is_visible = 0");
  sandbox_.setup(repo / "Loose", "git checkout -q --detach");
  const auto reopened = create(project, "Loose");
  EXPECT_EQ(reopened["id"], first["id"]);
  EXPECT_EQ(reopened["branch"], "No commits");
  run_sql("UPDATE workspaces SET is_visible = 0");
  EXPECT_EQ(refuse(project, "Loose", {{"branch", "app/loose"}}).value("code", ""), "WORKSPACE_REOPEN_BRANCH_MISMATCH");
}

TEST_F(ProjectWorkspace, WorktreeFoldersStayOutOfTheMainCheckoutUntilTheProjectGoes) {
  const auto project = git_project();
  const std::filesystem::path repo = project["path"].get<std::string>();
  const std::string own = "# mine\n*.log";  // no line feed at its end
  sandbox_.setup(repo, "printf '" + own + "' > .git/info/exclude");
  const auto status = [&] { return sandbox_.setup(repo, "git status --porcelain --untracked-files=all"); };
  const auto excluded = [&] { return sandbox_.setup(repo, "cat .git/info/exclude"); };

  const auto first = create(project, "feature-a");
  create(project, "x[1] y");
  create(project, "Plain", {{"kind", "folder"}});  // holds the project's own files: not excluded
  EXPECT_EQ(status(), "");
  EXPECT_EQ(excluded(), own + "\n/feature-a/\n/x\\[1] y/");
  EXPECT_EQ(sandbox_.setup(repo, "git add -A --dry-run"), "");

  // Hidden, it can be reopened: its line stays, and a reopen adds no second.
  answer("phase_five_remove_workspace", {{"workspaceId", first["id"]}});
  EXPECT_EQ(status(), "");
  create(project, "feature-a");
  EXPECT_EQ(excluded(), own + "\n/feature-a/\n/x\\[1] y/");

  answer("phase_five_remove_project", {{"projectId", project["id"]}});
  EXPECT_EQ(excluded(), own);
  sandbox_.setup(repo, "git worktree remove feature-a && git worktree remove 'x[1] y'");
  EXPECT_EQ(status(), "");
}

TEST_F(ProjectWorkspace, AProjectInALinkedWorktreeOrASubfolderExcludesInTheSharedGitFolder) {
  const auto base = sandbox_.repository("base");
  // Without an info folder yet: it is made.
  sandbox_.setup(base,
                 "rm -rf .git/info && git worktree add -q ../linked -b linked && mkdir -p ../linked/packages/web");
  const auto linked = add_project(sandbox_.root() / "linked", "Linked");
  const auto web = add_project(sandbox_.root() / "linked" / "packages" / "web", "Web");
  create(linked, "one");
  create(web, "two");
  EXPECT_EQ(sandbox_.setup(base, "cat .git/info/exclude | grep '^/'"), "/one/\n/packages/web/two/");
  EXPECT_EQ(sandbox_.setup(sandbox_.root() / "linked", "git status --porcelain"), "");
  EXPECT_EQ(sandbox_.setup(base, "git status --porcelain"), "");
}

TEST_F(ProjectWorkspace, HiddenFolderWorkspaceIsReopenedOnlyForItsOwnProject) {
  const auto notes = add_project(sandbox_.folder("notes"), "Notes", {{"kind", "folder"}});
  const auto first = create(notes, "Shared");
  run_sql("UPDATE workspaces SET is_visible = 0");
  EXPECT_EQ(refuse(notes, "Shared", {{"kind", "worktree"}}), kind_mismatch);
  EXPECT_EQ(create(notes, "Shared")["id"], first["id"]);

  // The same folder hidden under another project counts as taken.
  run_sql("UPDATE workspaces SET is_visible = 0, project_id = 'someone-else'");
  EXPECT_EQ(refuse(notes, "Shared"), workspace_path_exists);
}

TEST_F(ProjectWorkspace, FolderWorkspaceThroughALinkOutOfTheProjectIsRefused) {
  const auto notes = add_project(sandbox_.folder("notes"), "Notes", {{"kind", "folder"}});
  const auto outside = sandbox_.folder("outside");
  std::filesystem::create_directory_symlink(outside, sandbox_.root() / "notes" / "Escape");
  // A hidden row of this project at the link's target makes the request a reopen.
  run_sql(
      "INSERT INTO workspaces (id,path,name,branch,head_commit,is_git_repository,is_visible,last_opened_at,"
      "project_id) VALUES ('x','" +
      outside.string() + "','Escape','','',0,0,'2024-05-01T00:00:00.000Z','" + notes["id"].get<std::string>() + "')");
  EXPECT_EQ(refuse(notes, "Escape"), invalid_project_request);
  EXPECT_EQ(count("SELECT count(*) FROM workspaces WHERE is_visible = 1"), 0);
}

}  // namespace
}  // namespace brindlemoor::projects::test
