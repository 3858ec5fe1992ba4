#include "git/panel/git_staging.hpp"
#include "git/panel/git_requests.hpp"
#include "git/panel/git_status.hpp"

#include "git/git_test_support.hpp"

#include <gtest/gtest.h>

namespace brindlemoor::git {
namespace {

using testing::GitSandbox;

const ipc::CommandError invalid_request{"INVALID_ARGUMENT", "The desktop request is invalid."};
const ipc::CommandError invalid_git_input{"INVALID_GIT_INPUT", "The Git operation could not be completed."};

GitStatus status_of(const std::filesystem::path& folder) { return read_git_status(folder, platform::CancelFlag{}); }

TEST(GitPathRequests, CountMustBeFromOneTo500) {
  EXPECT_EQ(check_git_path_count({}).error(), invalid_request);
  EXPECT_TRUE(check_git_path_count(std::vector<std::string>(500, "a")).has_value());
  EXPECT_EQ(check_git_path_count(std::vector<std::string>(501, "a")).error(), invalid_request);
}

TEST(GitPathRequests, PathsAreConvertedOrTheWholeListRefused) {
  const auto converted = normalize_git_request_paths({"dir\\file.txt", "a..b/c", "./x", "plain"});
  ASSERT_TRUE(converted.has_value());
  EXPECT_EQ(*converted, (std::vector<std::string>{"dir/file.txt", "a..b/c", "./x", "plain"}));

  const std::string refused[] = {"",       "/etc/passwd", "\\root", ":(glob)*",
                                 "a/../b", "..",          "a\\..",  std::string("a\0b", 3)};
  for (const auto& path : refused) {
    SCOPED_TRACE(path);
    EXPECT_EQ(normalize_git_request_paths({"fine.txt", path}).error(),
              (GitCommandError{GitErrorCode::invalid_git_input, std::nullopt}));
  }
}

TEST(StageWorkspaceGitFiles, StagesAndUnstagesInTheRepositoryRoot) {
  GitSandbox sandbox;
  const auto repo = sandbox.repository("repo");
  std::filesystem::create_directories(repo / "sub" / "dir");
  sandbox.setup(repo, "printf 'x\\n' > sub/dir/new.txt && printf 'y\\n' >> README.md");

  // Paths are relative to the root, whichever workspace subfolder asks.
  ASSERT_TRUE(stage_workspace_git_files(repo / "sub", {"sub\\dir\\new.txt", "README.md"}, platform::CancelFlag{}));
  EXPECT_EQ(status_of(repo).staged_count, 2);

  sandbox.clear_runs();
  ASSERT_TRUE(unstage_workspace_git_files(repo, {"README.md"}, platform::CancelFlag{}));
  EXPECT_TRUE(sandbox.ran_command_starting("restore --staged -- README.md"));
  EXPECT_EQ(status_of(repo).staged_count, 1);
}

TEST(StageWorkspaceGitFiles, UnstagingBeforeTheFirstCommitTouchesOnlyTheIndex) {
  GitSandbox sandbox;
  const auto repo = sandbox.folder("fresh");
  sandbox.setup(repo, "git init -q -b main && touch a.txt b.txt && git add a.txt b.txt");
  ASSERT_TRUE(unstage_workspace_git_files(repo, {"a.txt", "never-added.txt"}, platform::CancelFlag{}));
  EXPECT_TRUE(sandbox.ran_command_starting("rm --cached -r --ignore-unmatch -- a.txt never-added.txt"));
  EXPECT_TRUE(std::filesystem::exists(repo / "a.txt"));
  const auto status = status_of(repo);
  EXPECT_EQ(status.staged_count, 1);
  EXPECT_EQ(status.untracked_count, 1);
}

TEST(StageWorkspaceGitFiles, RefusalsComeBeforeAnyChange) {
  GitSandbox sandbox;
  const auto repo = sandbox.repository("repo");
  sandbox.setup(repo, "touch good.txt");
  EXPECT_EQ(stage_workspace_git_files(repo, {"good.txt", "../outside"}, platform::CancelFlag{}).error().code,
            GitErrorCode::invalid_git_input);
  EXPECT_FALSE(sandbox.ran_command_starting("add"));
  EXPECT_EQ(status_of(repo).staged_count, 0);

  EXPECT_EQ(stage_workspace_git_files(sandbox.folder("plain"), {"a"}, platform::CancelFlag{}).error().code,
            GitErrorCode::not_git_repository);
  EXPECT_EQ(stage_workspace_git_files(repo, {"no-such-file"}, platform::CancelFlag{}).error().code,
            GitErrorCode::git_command_failed);
}

TEST(PrepareGitCommit, ChecksMessageAndIdentity) {
  EXPECT_EQ(prepare_git_commit(" \n\t ", std::nullopt).error(), invalid_request);
  EXPECT_EQ(prepare_git_commit(std::string(2001, 'm'), std::nullopt).error(), invalid_request);
  const auto longest = prepare_git_commit("\n" + std::string(2000, 'm') + "  ", std::nullopt);
  ASSERT_TRUE(longest.has_value());
  EXPECT_EQ(longest->message, std::string(2000, 'm'));
  EXPECT_EQ(longest->identity, std::nullopt);

  const auto named = prepare_git_commit("msg", GitHubCommitIdentityRequest{"octo-cat", 42});
  ASSERT_TRUE(named.has_value() && named->identity.has_value());
  EXPECT_EQ(named->identity->name, "octo-cat");
  EXPECT_EQ(named->identity->email, "42+octo-cat@users.noreply.github.com");
  EXPECT_TRUE(prepare_git_commit("msg", GitHubCommitIdentityRequest{std::string(39, 'a'), 1}).has_value());

  const GitHubCommitIdentityRequest refused[] = {
      {std::string(40, 'a'), 1}, {"", 1},        {"-lead", 1}, {"trail-", 1}, {"dou--ble", 1},
      {"under_score", 1},        {"ünicode", 1}, {"fine", 0},
  };
  for (const auto& identity : refused) {
    SCOPED_TRACE(identity.user);
    EXPECT_EQ(prepare_git_commit("msg", identity).error(), invalid_git_input);
  }
}

TEST(CommitWorkspaceGit, CommitsWhatIsStagedUnderTheGivenIdentity) {
  GitSandbox sandbox;
  const auto repo = sandbox.repository("repo");
  const auto commit = prepare_git_commit("  Subject line\n\nBody line\n", GitHubCommitIdentityRequest{"octo", 7});
  ASSERT_TRUE(commit.has_value());

  EXPECT_EQ(commit_workspace_git(repo, *commit, platform::CancelFlag{}).error(),
            (GitCommandError{GitErrorCode::invalid_git_input, std::nullopt}));
  EXPECT_FALSE(sandbox.ran_command_starting("commit") || sandbox.ran_command_starting("-c user.name"));

  sandbox.setup(repo, "printf 'z\\n' > z.txt && git add z.txt");
  ASSERT_TRUE(commit_workspace_git(repo, *commit, platform::CancelFlag{}).has_value());
  EXPECT_EQ(
      sandbox.setup(repo, "git log -1 --format='%an <%ae>|%cn <%ce>|%B'"),
      "octo <7+octo@users.noreply.github.com>|octo <7+octo@users.noreply.github.com>|Subject line\n\nBody line\n");

  sandbox.setup(repo, "printf 'q\\n' > q.txt && git add q.txt");
  ASSERT_TRUE(commit_workspace_git(repo, GitCommit{"own identity", std::nullopt}, platform::CancelFlag{}));
  EXPECT_EQ(sandbox.setup(repo, "git log -1 --format='%an <%ae>'"), "Sandbox User <sandbox@example.invalid>");
}

TEST(GitRequestReaders, FollowTheirRulesForUndeclaredKeys) {
  const auto paths = record_reader(support::Tag<WorkspaceGitPathsRequest>{})
                         .read(nlohmann::json::parse(R"({"workspaceId":"w","paths":["a","b"],"extra":1})"));
  ASSERT_TRUE(paths.has_value());
  EXPECT_EQ(paths->paths, (std::vector<std::string>{"a", "b"}));

  const auto& commit_reader = record_reader(support::Tag<WorkspaceGitCommitRequest>{});
  const auto absent = commit_reader.read(nlohmann::json::parse(R"({"workspaceId":"w","message":"m"})"));
  ASSERT_TRUE(absent.has_value());
  EXPECT_EQ(absent->github_identity.has_value(), false);
  const auto given = commit_reader.read(
      nlohmann::json::parse(R"({"workspaceId":"w","message":"m","githubIdentity":{"user":"u","userId":9}})"));
  ASSERT_TRUE(given.has_value() && given->github_identity.has_value());
  EXPECT_EQ(given->github_identity->user_id, 9U);

  const char* refused[] = {
      R"({"workspaceId":"w","message":"m","extra":1})",
      R"({"workspaceId":"w","message":"m","githubIdentity":{"user":"u","userId":9,"x":0}})",
      R"({"workspaceId":"w","message":"m","githubIdentity":{"user":"u","userId":-1}})",
      R"({"workspaceId":"w","message":"m","githubIdentity":{"user":"u","userId":1.5}})",
  };
  for (const char* text : refused) EXPECT_FALSE(commit_reader.read(nlohmann::json::parse(text)).has_value()) << text;
}

}  // namespace
}  // namespace brindlemoor::git
