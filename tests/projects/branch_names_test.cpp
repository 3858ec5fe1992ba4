#include "projects/creation/branch_names.hpp"
#include "projects/creation/project_paths.hpp"
#include "projects/creation/workspace_names.hpp"

#include <gtest/gtest.h>

#include <string>

namespace brindlemoor::projects {
namespace {

TEST(BranchNamePart, KeepsLowerCaseAsciiLettersAndDigitsOnly) {
  const struct {
    std::string text;
    std::string part;
  } cases[] = {
      {"My App", "my-app"},
      {"\xC3\x9Cn\xC3\xAF"
       "code!",
       "n-code"},  // "Ünïcode!": one "-" per character, ends trimmed
      {"!!!", "workspace"},
      {"", "workspace"},
      {"a  b", "a--b"},  // runs inside stay
      {"Feature_2.0", "feature-2-0"},
      {"\xF0\x9F\x98\x80x", "x"},  // a four-byte character is one "-"
  };
  for (const auto& c : cases) EXPECT_EQ(branch_name_part(c.text), c.part) << c.text;
}

TEST(BranchNamePart, CandidatesCountFromTwo) {
  EXPECT_EQ(generated_branch_base("App", "Feature"), "app/feature");
  EXPECT_EQ(branch_candidate("app/feature", 1), "app/feature");
  EXPECT_EQ(branch_candidate("app/feature", 2), "app/feature-2");
  EXPECT_EQ(branch_candidate("app/feature", 3), "app/feature-3");
}

TEST(WorkspaceFolderName, RefusesNamesThatAreNotOneSafeFolder) {
  const std::string eighty(80, 'x');
  const struct {
    std::string name;
    bool valid;
  } cases[] = {
      {eighty, true},
      {eighty + "x", false},
      {std::string(80, 'x') + "  ", true},  // trimmed first
      {"  Feature  ", true},
      {"   ", false},
      {".hidden", false},
      {"name.", false},
      {"..", false},
      {"a:b", false},
      {"a/b", false},
      {"a\\b", false},
      {"a\tb", false},
      {"a\xC2\x85"
       "b",
       false},  // U+0085
      {"a*b", false},
      {"caf\xC3\xA9", true},
  };
  for (const auto& c : cases) {
    const auto checked = check_workspace_folder_name(c.name);
    EXPECT_EQ(checked.has_value(), c.valid) << c.name;
    if (!checked) {
      EXPECT_EQ(checked.error().code, "INVALID_PROJECT_REQUEST");
    }
  }
  EXPECT_EQ(check_workspace_folder_name("  Feature  ").value(), "Feature");
}

TEST(ProjectPaths, CountsLinesAndDropsTheExtendedLengthPrefix) {
  EXPECT_EQ(count_lines(""), 0u);
  EXPECT_EQ(count_lines("\n"), 1u);
  EXPECT_EQ(count_lines("a\nb"), 2u);
  EXPECT_EQ(count_lines("a\nb\n"), 2u);
  EXPECT_EQ(display_path(R"(\\?\UNC\server\share)"), R"(\\server\share)");
  EXPECT_EQ(display_path(R"(\\?\C:\work)"), R"(C:\work)");
  EXPECT_EQ(display_path("/home/user/app"), "/home/user/app");
}

}  // namespace
}  // namespace brindlemoor::projects
