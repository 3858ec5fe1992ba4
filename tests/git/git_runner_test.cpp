#include "git/common/git_runner.hpp"
#include "git/panel/git_probe.hpp"

#include "git/git_test_support.hpp"

#include <gtest/gtest.h>

namespace brindlemoor::git {
namespace {

using testing::GitSandbox;

TEST(RunGit, KeepsLeadingWhiteSpaceAndDropsTrailing) {
  GitSandbox sandbox;
  const auto repo = sandbox.repository("repo");
  sandbox.setup(repo, "git config bm.padded '  padded value'");
  const auto text = run_git(repo, {"config", "--get", "bm.padded"}, git_query_seconds, {}, platform::CancelFlag{});
  ASSERT_TRUE(text.has_value());
  EXPECT_EQ(*text, "  padded value");
}

TEST(RunGit, FailuresKeepOnlyTheExitCode) {
  GitSandbox sandbox;
  const auto plain = sandbox.folder("plain");
  const auto outside = run_git(plain, {"rev-parse", "--show-toplevel"}, git_query_seconds, {}, platform::CancelFlag{});
  ASSERT_FALSE(outside.has_value());
  EXPECT_EQ(outside.error(), (GitCommandError{GitErrorCode::git_command_failed, 128}));

  const auto repo = sandbox.repository("repo");
  const auto slow = run_git(repo, {"-c", "alias.linger=!sleep 60", "linger"}, 1, {}, platform::CancelFlag{});
  ASSERT_FALSE(slow.has_value());
  EXPECT_EQ(slow.error(), (GitCommandError{GitErrorCode::git_command_failed, 1}));

  const auto missing = run_git(sandbox.root() / "missing", {"status"}, git_query_seconds, {}, platform::CancelFlag{});
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error(), (GitCommandError{GitErrorCode::git_command_failed, std::nullopt}));
}

TEST(RunGit, EnvironmentPairsReachGit) {
  GitSandbox sandbox;
  const auto repo = sandbox.repository("repo");
  const auto text =
      run_git(repo, {"var", "GIT_AUTHOR_IDENT"}, git_query_seconds,
              {{"GIT_AUTHOR_NAME", "Pair Name"}, {"GIT_AUTHOR_EMAIL", "pair@example.invalid"}}, platform::CancelFlag{});
  ASSERT_TRUE(text.has_value());
  EXPECT_TRUE(text->starts_with("Pair Name <pair@example.invalid>")) << *text;
}

TEST(GitShowToplevel, NamesTheRootFromAnySubfolderAndNothingOutside) {
  GitSandbox sandbox;
  const auto repo = sandbox.repository("repo");
  std::filesystem::create_directories(repo / "deep" / "er");
  EXPECT_EQ(git_show_toplevel(repo / "deep" / "er", platform::CancelFlag{}), std::filesystem::canonical(repo));
  EXPECT_EQ(git_show_toplevel(sandbox.folder("plain"), platform::CancelFlag{}), std::nullopt);
}

TEST(GitErrorToCommandError, MapsEveryCodeToItsUpperCaseFormAndOneSentence) {
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"notGitRepository", "NOT_GIT_REPOSITORY"},
      {"invalidGitInput", "INVALID_GIT_INPUT"},
      {"gitCommandFailed", "GIT_COMMAND_FAILED"},
      {"somethingElse", "GIT_COMMAND_FAILED"},
  };
  for (const auto& [code, command_code] : cases) {
    EXPECT_EQ(git_error_to_command_error(code),
              (ipc::CommandError{std::string(command_code), "The Git operation could not be completed."}));
  }
  EXPECT_EQ(git_error_to_command_error(GitCommandError{GitErrorCode::invalid_git_input, {}}).code, "INVALID_GIT_INPUT");
}

TEST(ProbeGitRepository, PlainFolderGetsTheFixedTexts) {
  GitSandbox sandbox;
  const auto facts = probe_git_repository(sandbox.folder("plain"), platform::CancelFlag{});
  EXPECT_EQ(facts.branch, "Git not initialized");
  EXPECT_EQ(facts.head_commit, "No commits");
  EXPECT_EQ(facts.dirty_files, 0);
  EXPECT_FALSE(facts.is_git_repository);
  EXPECT_EQ(facts.repository_path, std::nullopt);
  EXPECT_EQ(sandbox.runs().size(), 2U);
}

TEST(ProbeGitRepository, SubfolderOfARepositoryGetsTheRepositoryFacts) {
  GitSandbox sandbox;
  const auto repo = sandbox.repository("repo");
  std::filesystem::create_directories(repo / "sub");
  sandbox.setup(repo, "printf 'changed\\n' > README.md && touch sub/new.txt");
  const std::string head = sandbox.setup(repo, "git rev-parse --short=12 HEAD");
  const auto facts = probe_git_repository(repo / "sub", platform::CancelFlag{});
  EXPECT_TRUE(facts.is_git_repository);
  EXPECT_EQ(facts.branch, "main");
  EXPECT_EQ(facts.head_commit, head);
  EXPECT_EQ(facts.dirty_files, 2);
  EXPECT_EQ(facts.repository_path, std::filesystem::canonical(repo).string());
}

}  // namespace
}  // namespace brindlemoor::git
