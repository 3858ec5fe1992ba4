#include "fixtures/held_git.hpp"
#include "git/git_command_fixture.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <future>

namespace brindlemoor::git {
namespace {

using namespace test;

class GitCommands : public GitCommandTest {
 protected:
  static json paths(std::vector<std::string> list, const std::string& id = "w") {
    return {{"workspaceId", id}, {"paths", std::move(list)}};
  }
};

TEST_F(GitCommands, StatusAnswersTheGitPanelOfTheWorkspaceFolder) {
  const auto repo = sandbox_.repository("repo");
  sandbox_.setup(repo, "printf 'x\\n' >> README.md && touch new.txt");
  store_workspace(repo);
  const auto reply = call("phase_five_get_workspace_git_status", workspace());
  ASSERT_TRUE(reply.answer.ok) << reply.answer.json;
  EXPECT_EQ(reply.value()["branch"], "main");
  EXPECT_EQ(reply.value()["unstagedCount"], 2);
  EXPECT_EQ(reply.value()["untrackedCount"], 1);
  EXPECT_TRUE(reply.answer.json.starts_with(R"({"ahead":0,"behind":0,"branch":"main","files":[)"));

  EXPECT_EQ(failure(call("phase_five_get_workspace_git_status", workspace("gone"))), workspace_missing);
}

// A Git run held in one workspace keeps no other workspace waiting, and the
// held one still answers its own status once let go.
TEST_F(GitCommands, StatusOfOneWorkspaceIsAnsweredWhileAnotherWorkspacesGitIsHeld) {
  const auto held = sandbox_.repository("held");
  const auto other = sandbox_.repository("other");
  sandbox_.setup(held, "touch held.txt");
  store_workspace(held, "held");
  store_workspace(other, "other");
  testing::HeldGit git(held);

  auto pending = fixture_.send("phase_five_get_workspace_git_status", {{"request", workspace("held")}});
  ASSERT_TRUE(git.wait_until_held());
  const auto reply = call("phase_five_get_workspace_git_status", workspace("other"));
  ASSERT_TRUE(reply.answer.ok) << reply.answer.json;
  EXPECT_EQ(reply.value()["untrackedCount"], 0);

  git.let_go();
  ASSERT_EQ(pending.wait_for(std::chrono::minutes(2)), std::future_status::ready);
  const auto held_reply = pending.get();
  ASSERT_TRUE(held_reply.answer.ok) << held_reply.answer.json;
  EXPECT_EQ(held_reply.value()["untrackedCount"], 1);
}

TEST_F(GitCommands, InitialiseMakesAMainBranchAndStoresTheRefreshedFacts) {
  const auto plain = sandbox_.folder("plain");
  std::ofstream(plain / "notes.txt") << "n\n";
  store_workspace(plain);
  const json shown = shown_workspace(call("phase_five_initialize_workspace_git", workspace()));
  EXPECT_EQ(shown["id"], "w");
  EXPECT_EQ(shown["isGitRepository"], true);
  EXPECT_EQ(shown["branch"], "main");
  EXPECT_EQ(shown["headCommit"], "No commits");
  EXPECT_EQ(shown["dirtyFiles"], 1);
  EXPECT_EQ(shown["repositoryPath"], plain.string());

  const auto summary = stored();
  EXPECT_EQ(summary.branch, "main");
  EXPECT_EQ(summary.dirty_files, 1);
  EXPECT_TRUE(summary.is_git_repository);
}

// The checks that need no workspace come first: a request that fails them is
// refused even for a workspace that does not exist.
TEST_F(GitCommands, RequestChecksComeBeforeTheWorkspaceIsLoaded) {
  const std::vector<std::string> too_many(501, "a.txt");
  const struct {
    std::string_view command;
    json request;
    json expected;
  } cases[] = {
      {"phase_five_stage_workspace_git_files", paths({}, "gone"), invalid_request},
      {"phase_five_stage_workspace_git_files", paths(too_many, "gone"), invalid_request},
      {"phase_five_unstage_workspace_git_files", paths({}, "gone"), invalid_request},
      {"phase_five_commit_workspace_git", {{"workspaceId", "gone"}, {"message", " \n "}}, invalid_request},
      {"phase_five_commit_workspace_git",
       {{"workspaceId", "gone"}, {"message", std::string(2001, 'm')}},
       invalid_request},
      {"phase_five_commit_workspace_git",
       {{"workspaceId", "gone"}, {"message", "m"}, {"githubIdentity", {{"user", "-bad"}, {"userId", 7}}}},
       invalid_git_input},
      {"phase_five_stage_workspace_git_files", paths({"a.txt"}, "gone"), workspace_missing},
      {"phase_five_commit_workspace_git", {{"workspaceId", "gone"}, {"message", "m"}}, workspace_missing},
  };
  for (const auto& test : cases) {
    EXPECT_EQ(failure(call(test.command, test.request)), test.expected) << test.command << " " << test.request;
  }
  EXPECT_TRUE(sandbox_.runs().empty());
}

TEST_F(GitCommands, StageUnstageAndCommitAnswerTheRefreshedSnapshot) {
  const auto repo = sandbox_.repository("repo");
  std::filesystem::create_directories(repo / "src");
  std::ofstream(repo / "src" / "a.txt") << "a\n";
  std::ofstream(repo / "b.txt") << "b\n";
  store_workspace(repo);
  const std::string first_head = sandbox_.setup(repo, "git rev-parse --short=12 HEAD");

  EXPECT_EQ(shown_workspace(call("phase_five_stage_workspace_git_files", paths({"src\\a.txt", "b.txt"})))["dirtyFiles"],
            2);
  EXPECT_EQ(sandbox_.setup(repo, "git diff --cached --name-only"), "b.txt\nsrc/a.txt");

  shown_workspace(call("phase_five_unstage_workspace_git_files", paths({"b.txt"})));
  EXPECT_TRUE(sandbox_.ran_command_starting("restore --staged -- b.txt"));
  EXPECT_EQ(sandbox_.setup(repo, "git diff --cached --name-only"), "src/a.txt");

  const json committed = shown_workspace(
      call("phase_five_commit_workspace_git", {{"workspaceId", "w"}, {"message", "  add a\n\nbody  "}}));
  const std::string new_head = sandbox_.setup(repo, "git rev-parse --short=12 HEAD");
  EXPECT_NE(new_head, first_head);
  EXPECT_EQ(committed["headCommit"], new_head);
  EXPECT_EQ(committed["dirtyFiles"], 1);  // b.txt, untracked
  EXPECT_EQ(sandbox_.setup(repo, "git log -1 --format=%B"), "add a\n\nbody\n");
  EXPECT_EQ(stored().head_commit, new_head);

  // Nothing staged any more: refused without running "commit".
  sandbox_.clear_runs();
  EXPECT_EQ(failure(call("phase_five_commit_workspace_git", {{"workspaceId", "w"}, {"message", "again"}})),
            invalid_git_input);
  EXPECT_FALSE(sandbox_.ran_command_starting("commit"));
}

TEST_F(GitCommands, CommitsAsTheGivenGitHubAccount) {
  const auto repo = sandbox_.repository("repo");
  sandbox_.setup(repo, "printf 'x\\n' >> README.md && git add README.md");
  store_workspace(repo);
  shown_workspace(
      call("phase_five_commit_workspace_git",
           {{"workspaceId", "w"}, {"message", "as octo"}, {"githubIdentity", {{"user", "octo-cat"}, {"userId", 42}}}}));
  EXPECT_EQ(sandbox_.setup(repo, "git log -1 --format='%an <%ae> / %cn <%ce>'"),
            "octo-cat <42+octo-cat@users.noreply.github.com> / octo-cat <42+octo-cat@users.noreply.github.com>");
}

// A Git failure is answered with one of the three codes and the summary is
// neither refreshed nor stored.
TEST_F(GitCommands, GitFailuresKeepTheStoredSummary) {
  const auto plain = sandbox_.folder("plain");
  store_workspace(plain);
  EXPECT_EQ(failure(call("phase_five_stage_workspace_git_files", paths({"a.txt"}))), not_git_repository);
  EXPECT_EQ(failure(call("phase_five_pull_workspace_git", workspace())), not_git_repository);

  const auto repo = sandbox_.repository("repo");
  store_workspace(repo, "r");
  EXPECT_EQ(failure(call("phase_five_stage_workspace_git_files", paths({"../outside.txt"}, "r"))), invalid_git_input);
  EXPECT_EQ(failure(call("phase_five_stage_workspace_git_files", paths({"missing.txt"}, "r"))), git_failed);
  EXPECT_EQ(failure(call("phase_five_pull_workspace_git", workspace("r"))), invalid_git_input);
  EXPECT_FALSE(sandbox_.ran_command_starting("pull"));
  EXPECT_EQ(failure(call("phase_five_push_workspace_git", workspace("r"))), invalid_git_input);
  EXPECT_FALSE(sandbox_.ran_command_starting("push"));

  EXPECT_EQ(stored("w").branch, "stale");
  EXPECT_EQ(stored("r").branch, "stale");
  EXPECT_EQ(stored("r").dirty_files, 99);
}

TEST_F(GitCommands, PushPublishesToALocalBareRepositoryAndPullFastForwards) {
  sandbox_.setup(sandbox_.root(), "git init -q --bare remote.git");
  const auto repo = sandbox_.repository("repo");
  sandbox_.setup(repo, "git remote add origin ../remote.git");
  store_workspace(repo);

  shown_workspace(call("phase_five_push_workspace_git", workspace()));
  EXPECT_TRUE(sandbox_.ran_command_starting("push -u origin main"));
  EXPECT_EQ(sandbox_.setup(sandbox_.root() / "remote.git", "git rev-parse main"),
            sandbox_.setup(repo, "git rev-parse HEAD"));

  sandbox_.setup(sandbox_.root(), "git clone -q -b main remote.git other");
  sandbox_.setup(sandbox_.root() / "other",
                 "printf 'o\\n' > o.txt && git add o.txt && git commit -qm other && git push -q");
  const json pulled = shown_workspace(call("phase_five_pull_workspace_git", workspace()));
  EXPECT_TRUE(std::filesystem::exists(repo / "o.txt"));
  EXPECT_EQ(pulled["headCommit"], sandbox_.setup(repo, "git rev-parse --short=12 HEAD"));
}

TEST_F(GitCommands, FileDiffReadsTheFileAsTheEditorDoesFirst) {
  const auto repo = sandbox_.repository("repo");
  std::ofstream(repo / "three.txt") << "one\ntwo\nthree\n";
  store_workspace(repo);

  const auto untracked =
      call("phase_five_get_workspace_file_diff", {{"workspaceId", "w"}, {"relativePath", "three.txt"}});
  ASSERT_TRUE(untracked.answer.ok) << untracked.answer.json;
  EXPECT_EQ(untracked.value(), (json{{"diff",
                                      "diff --git a/three.txt b/three.txt\nnew file mode 100644\n--- /dev/null\n"
                                      "+++ b/three.txt\n@@ -0,0 +1,3 @@\n+one\n+two\n+three"},
                                     {"status", "untracked"}}));
  EXPECT_TRUE(untracked.answer.json.starts_with(R"({"diff":)"));

  const auto clean = call("phase_five_get_workspace_file_diff", {{"workspaceId", "w"}, {"relativePath", "README.md"}});
  EXPECT_EQ(clean.value(), (json{{"diff", ""}, {"status", "clean"}}));

  sandbox_.clear_runs();
  const auto missing = call("phase_five_get_workspace_file_diff", {{"workspaceId", "w"}, {"relativePath", "gone.txt"}});
  EXPECT_EQ(failure(missing),
            (json{{"code", "FILE_NOT_FOUND"}, {"message", "The requested workspace file was not found."}}));
  const auto outside =
      call("phase_five_get_workspace_file_diff", {{"workspaceId", "w"}, {"relativePath", "../repo/README.md"}});
  EXPECT_EQ(failure(outside)["code"], "INVALID_WORKSPACE_PATH");
  EXPECT_TRUE(sandbox_.runs().empty());
}

}  // namespace
}  // namespace brindlemoor::git
