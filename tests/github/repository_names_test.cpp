#include "github/repositories/repository_names.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace brindlemoor::github {
namespace {

TEST(ParseGitHubRemote, EveryFormOfOneRepositoryReadsAsOwnerAndName) {
  const char* forms[] = {
      "git@github.com:octo/repo.git",  "git@github.com:octo/repo",     "ssh://git@github.com/octo/repo.git",
      "https://github.com/octo/repo",  "https://github.com/octo/repo.git", "https://github.com/octo/repo/",
      "octo/repo",                     "  octo/repo\t",                "octo/repo.git.git",
      "https://github.com:8443/octo/repo", "HTTPS://GitHub.com/octo/repo",
  };
  for (const char* form : forms) EXPECT_EQ(parse_github_remote(form), "octo/repo") << form;
}

TEST(ParseGitHubRemote, RefusesOtherHostsSchemesUsersAndShapes) {
  const char* refused[] = {
      "http://github.com/octo/repo",
      "https://gitlab.com/octo/repo",
      "https://user@github.com/octo/repo",
      "https://user:secret@github.com/octo/repo",
      "https://github.com/octo/repo?tab=readme",
      "https://github.com/octo/repo?",
      "https://github.com/octo/repo#readme",
      "git@gitlab.com:octo/repo.git",
      "Git@github.com:octo/repo.git",
      "ssh://someone@github.com/octo/repo",
      "octo",
      "octo/repo/extra",
      "octo/repo/",
      "octo/.git",
      "/repo",
      "octo/re\npo",
      "octo/re po",
      "octo/re+po",
      "octo/-repo",
      "-octo/repo",
      "octo/..",
      "../x",
      "",
      "   ",
  };
  for (const char* text : refused) {
    EXPECT_EQ(parse_github_remote(text), std::unexpected(GitHubSyncFailure::arguments_refused)) << text;
  }
  EXPECT_FALSE(parse_github_remote("octo/" + std::string(2048, 'r')));
}

TEST(CheckGitHubName, KeepsNamesThatCannotBeReadAsOptionsOrPaths) {
  const std::string hundred(100, 'n');
  const struct {
    std::string name;
    bool accepted;
  } cases[] = {
      {hundred, true},     {hundred + "n", false}, {"", false},        {"with space", false}, {"plus+sign", false},
      {"a.b_c-d", true},   {"-public", false},     {"--private", false}, {".", false},        {"..", false},
      {"...", true},       {".github", true},      {"tools-", true},   {" tools", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(check_github_name(c.name).has_value(), c.accepted) << c.name;
    if (c.accepted) {
      EXPECT_EQ(check_github_name(c.name), c.name);
    }
  }
}

TEST(FindGitHubUrlLine, TakesTheFirstTrimmedAddressLine) {
  EXPECT_EQ(find_github_url_line("Creating pull request\n  https://github.com/octo/repo/pull/7  \nhttps://github.com/x\n"),
            "https://github.com/octo/repo/pull/7");
  EXPECT_EQ(find_github_url_line("https://github.com\nhttp://github.com/octo\nhttps://gitlab.com/octo"), std::nullopt);
  EXPECT_EQ(find_github_url_line(""), std::nullopt);
}

TEST(CheckOptionalIdentifierText, KeepsOneToTwoHundredBytesWithoutNul) {
  EXPECT_EQ(check_optional_identifier_text(std::string(200, 'i')), std::string(200, 'i'));
  EXPECT_EQ(check_optional_identifier_text(std::string(201, 'i')), std::nullopt);
  EXPECT_EQ(check_optional_identifier_text(std::string()), std::nullopt);
  EXPECT_EQ(check_optional_identifier_text(std::string("a\0b", 3)), std::nullopt);
  EXPECT_EQ(check_optional_identifier_text(std::nullopt), std::nullopt);
}

}  // namespace
}  // namespace brindlemoor::github
