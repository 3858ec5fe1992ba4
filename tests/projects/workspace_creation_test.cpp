#include "projects/projects_test_support.hpp"
#include "workspaces/records/workspace_id.hpp"

#include <filesystem>
#include <fstream>

namespace brindlemoor::projects::test {
namespace {

using WorkspaceCreation = ProjectCommandTest;

TEST_F(WorkspaceCreation, PlainFolderWithoutGitGetsOneTerminalTabInOnePane) {
  const auto folder = sandbox_.folder("plain");
  const auto shown = answer("phase_five_create_workspace", workspace_request(folder, "  Plain  "))["workspace"];
  EXPECT_EQ(shown["id"], workspaces::workspace_id_for_path(folder));
  EXPECT_EQ(shown["path"], folder.string());
  EXPECT_EQ(shown["name"], "Plain");
  EXPECT_EQ(shown["isGitRepository"], false);
  EXPECT_EQ(shown["branch"], "Git not initialized");
  EXPECT_EQ(shown["headCommit"], "No commits");
  EXPECT_EQ(shown["dirtyFiles"], 0);
  EXPECT_TRUE(shown["repositoryPath"].is_null());
  EXPECT_FALSE(shown.contains("projectId"));

  ASSERT_EQ(shown["tabs"].size(), 1u);
  const auto& tab = shown["tabs"][0];
  EXPECT_EQ(tab["type"], "terminal");
  EXPECT_EQ(tab["name"], "Terminals");
  EXPECT_EQ(tab["layout"], "grid");
  EXPECT_EQ(tab["activeTerminalId"], tab["terminals"][0]["id"]);
  EXPECT_EQ(shown["activeTabId"], tab["id"]);
  const auto& pane = shown["paneLayout"];
  EXPECT_EQ(
      pane["root"],
      (json{{"type", "leaf"}, {"id", pane["activePaneId"]}, {"tabIds", {tab["id"]}}, {"activeTabId", tab["id"]}}));
  EXPECT_FALSE(std::filesystem::exists(folder / ".git"));
}

TEST_F(WorkspaceCreation, TerminalsAreNumberedPerProfileInSelectionOrder) {
  auto request = workspace_request(sandbox_.folder("agents"));
  request["terminals"] = {"codex", "codex", "claude"};
  const auto terminals = answer("phase_five_create_workspace", request)["workspace"]["tabs"][0]["terminals"];
  ASSERT_EQ(terminals.size(), 3u);
  const char* names[] = {"Codex 1", "Codex 2", "Claude Code 1"};
  const char* kinds[] = {"codex", "codex", "claude"};
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(terminals[i]["name"], names[i]);
    EXPECT_EQ(terminals[i]["kind"], kinds[i]);
    EXPECT_EQ(terminals[i]["profileId"], kinds[i]);
    EXPECT_EQ(terminals[i]["permissionMode"], "standard");
  }
  EXPECT_NE(terminals[0]["id"], terminals[1]["id"]);
}

TEST_F(WorkspaceCreation, SelectionsAndPermissionModeAreChecked) {
  const auto folder = sandbox_.folder("checked");
  const json nine = json::array({"powershell", "cmd", "git-bash", "wsl", "codex", "codex", "claude", "cline", "cmd"});
  json ten = nine;
  ten.push_back("cmd");
  const struct {
    json change;
    json expected;  // null: created
  } cases[] = {
      {{{"terminals", nine}}, nullptr},
      {{{"terminals", ten}}, invalid_workspace_request},
      {{{"terminals", json::array()}}, invalid_workspace_request},
      {{{"terminals", {"gemini"}}}, desktop_request_invalid},
      {{{"terminals", {"Codex"}}}, desktop_request_invalid},
      {{{"terminals", {" codex"}}}, desktop_request_invalid},
      // An unknown profile is reported before the folder is looked at.
      {{{"terminals", {"gemini"}}, {"path", (sandbox_.root() / "missing").string()}}, desktop_request_invalid},
      {{{"path", (sandbox_.root() / "missing").string()}},
       error("WORKSPACE_DIRECTORY_MISSING", "Choose an existing folder for this workspace.")},
      {{{"terminals", {"kilo"}}}, profile_unavailable},
      {{{"terminals", {"codex", "kilo"}}}, profile_unavailable},
      {{{"permissionMode", "yolo"}}, nullptr},
      {{{"permissionMode", "Yolo"}}, invalid_workspace_request},
      {{{"permissionMode", " standard"}}, invalid_workspace_request},
      {{{"name", std::string(81, 'n')}}, invalid_workspace_request},
      {{{"terminals", json::array({json{{"profileId", "codex"}, {"model", " gpt-5 "}, {"effort", "high"}}})}}, nullptr},
      {{{"terminals", json::array({json{{"profileId", "codex"}, {"model", "gpt 5"}}})}}, invalid_workspace_request},
      {{{"terminals", json::array({json{{"profileId", "codex"}, {"effort", "very high"}}})}},
       invalid_workspace_request},
  };
  for (const auto& c : cases) {
    auto request = workspace_request(folder);
    request.update(c.change);
    const auto reply = call("phase_five_create_workspace", request);
    if (c.expected.is_null()) {
      EXPECT_TRUE(reply.answer.ok) << c.change << reply.answer.json;
    } else {
      EXPECT_EQ(reply.value(), c.expected) << c.change;
    }
  }
  const auto terminal = query_text("SELECT terminal_profiles_json FROM workspaces");
  ASSERT_TRUE(terminal);
  const auto stored = json::parse(*terminal)[0]["terminals"][0];
  EXPECT_EQ(stored["model"], "gpt-5");
  EXPECT_EQ(stored["effort"], "high");
}

TEST_F(WorkspaceCreation, RequestReadingRefusesMissingTerminalsAndEntriesOfNoShape) {
  auto request = workspace_request(sandbox_.folder("shape"));
  request.erase("terminals");
  EXPECT_EQ(call("phase_five_create_workspace", request).plain_failure(),
            "invalid args `request` for command `phase_five_create_workspace`: missing field `terminals`");
  for (const json& entry : {json(3), json{{"model", "m"}}, json(nullptr)}) {
    request["terminals"] = {"codex", entry};
    EXPECT_EQ(call("phase_five_create_workspace", request).plain_failure(),
              "invalid args `request` for command `phase_five_create_workspace`: "
              "data did not match any variant of untagged enum TerminalSelection")
        << entry;
  }
  EXPECT_EQ(count("SELECT count(*) FROM workspaces"), 0);
}

TEST_F(WorkspaceCreation, InitialCommitNeedsARepositoryAndACleanTree) {
  const auto folder = sandbox_.folder("files");
  std::ofstream(folder / "notes.txt") << "keep me\n";
  auto request = workspace_request(folder);
  request["createInitialCommit"] = true;
  EXPECT_EQ(failure("phase_five_create_workspace", request), workspace_git_failed);
  EXPECT_FALSE(std::filesystem::exists(folder / ".git"));

  request["initializeGit"] = true;
  EXPECT_EQ(failure("phase_five_create_workspace", request),
            error("INITIAL_COMMIT_REQUIRES_CLEAN_TREE",
                  "Create the initial Git commit only after preserving or committing existing files."));
  EXPECT_TRUE(std::filesystem::exists(folder / ".git"));  // the repository stays

  const auto empty = sandbox_.folder("empty");
  request["path"] = empty.string();
  const auto shown = answer("phase_five_create_workspace", request)["workspace"];
  EXPECT_EQ(sandbox_.setup(empty, "git log --format='%an|%s'"), "Brindlemoor|Initial commit");
  EXPECT_EQ(shown["branch"], "main");
  EXPECT_EQ(shown["headCommit"], sandbox_.setup(empty, "git rev-parse --short=12 HEAD"));
  EXPECT_EQ(shown["repositoryPath"], empty.string());
  EXPECT_EQ(shown["isGitRepository"], true);
}

TEST_F(WorkspaceCreation, GitFactsOfRepositoriesWithoutCommitsDetachedAndDirty) {
  const auto fresh = sandbox_.folder("fresh");
  auto request = workspace_request(fresh);
  request["initializeGit"] = true;
  auto shown = answer("phase_five_create_workspace", request)["workspace"];
  EXPECT_EQ(shown["branch"], "main");
  EXPECT_EQ(shown["headCommit"], "No commits");

  const auto repo = sandbox_.repository("repo");
  sandbox_.setup(repo, "git checkout -q --detach && printf 'x' > a.txt && printf 'y' > README.md && mkdir sub");
  shown = answer("phase_five_create_workspace", workspace_request(repo / "sub"))["workspace"];
  EXPECT_EQ(shown["branch"], "No commits");
  EXPECT_EQ(shown["headCommit"], sandbox_.setup(repo, "git rev-parse --short=12 HEAD"));
  EXPECT_EQ(shown["dirtyFiles"], 2);
  EXPECT_EQ(shown["repositoryPath"], repo.string());
  EXPECT_EQ(shown["path"], (repo / "sub").string());
}

TEST_F(WorkspaceCreation, SameFolderGivesTheSameWorkspaceAgainVisible) {
  const auto folder = sandbox_.folder("again");
  std::filesystem::create_directory_symlink(folder, sandbox_.root() / "alias");
  const auto first = answer("phase_five_create_workspace", workspace_request(folder, "First"))["workspace"];
  run_sql("UPDATE workspaces SET is_visible = 0");
  const auto second =
      answer("phase_five_create_workspace", workspace_request(sandbox_.root() / "alias", "Second"))["workspace"];
  EXPECT_EQ(second["id"], first["id"]);
  EXPECT_EQ(second["name"], "Second");
  EXPECT_EQ(second["path"], folder.string());
  EXPECT_EQ(count("SELECT count(*) FROM workspaces WHERE is_visible = 1"), 1);
}

// The snapshot lists only the first hundred visible workspaces; a new one
// beyond them is still created and answered.
TEST_F(WorkspaceCreation, SucceedsBeyondTheHundredListedWorkspaces) {
  add_listed_workspaces(100);
  const auto folder = sandbox_.folder("late");
  const auto snapshot = answer("phase_five_create_workspace", workspace_request(folder, "Late"));
  EXPECT_EQ(snapshot["workspaces"].size(), 100u);
  EXPECT_EQ(count("SELECT count(*) FROM workspaces WHERE name = 'Late' AND is_visible = 1"), 1);
}

TEST_F(WorkspaceCreation, StartsItsTerminalsUnlessToldNotTo) {
  const auto stopped = answer("phase_five_create_workspace", workspace_request(sandbox_.folder("stopped")));
  EXPECT_TRUE(terminals::list_running_workspace_ids(*state_->terminals).empty());

  auto request = workspace_request(sandbox_.folder("started"));
  request.erase("startWorkspace");
  request["terminals"] = {"cmd"};
  const auto id = answer("phase_five_create_workspace", request)["workspace"]["id"].get<std::string>();
  EXPECT_EQ(terminals::list_running_workspace_ids(*state_->terminals), std::vector<std::string>{id});
  EXPECT_NE(stopped["workspace"]["id"], id);
}

}  // namespace
}  // namespace brindlemoor::projects::test
