#include "projects/creation/initial_terminals.hpp"
#include "fixtures/temp_dir.hpp"
#include "projects/creation/worktree_listing.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace brindlemoor::projects {
namespace {

using workspaces::AgentPermissionMode;
using workspaces::TerminalProfileKind;

TerminalProfileEntry entry(std::string id, bool available = true) {
  return {available, std::move(id), TerminalProfileKind::custom, "Profile"};
}

TEST(InitialTerminals, EachSelectionRuleHasItsBound) {
  const std::string id120(120, 'p');
  const struct {
    TerminalSelection selection;
    bool valid;
  } cases[] = {
      {{id120, {}, {}}, true},
      {{id120 + "p", {}, {}}, false},
      {{"  " + id120 + "\t", {}, {}}, true},  // counted once trimmed
      {{"   ", {}, {}}, false},
      {{id120, std::string(400, 'm'), {}}, true},
      {{id120, std::string(401, 'm'), {}}, false},
      {{id120, "gpt 5", {}}, false},
      {{id120,
        "gpt\xE3\x80\x80"
        "5",
        {}},
       false},  // an ideographic space is white space too
      {{id120, "", {}}, false},
      {{id120, {}, "Max_effort-2"}, true},
      {{id120, {}, std::string(32, 'e')}, true},
      {{id120, {}, std::string(33, 'e')}, false},
      {{id120, {}, "very high"}, false},
      {{id120, {}, "h\xC3\xA9"}, false},
  };
  for (const auto& c : cases) {
    const auto built = build_initial_terminals({c.selection}, {entry(id120)}, AgentPermissionMode::yolo);
    EXPECT_EQ(built.has_value(), c.valid) << c.selection.profile_id.size() << " " << c.selection.model.value_or("-")
                                          << " " << c.selection.effort.value_or("-");
    if (!built) {
      EXPECT_EQ(built.error().code, "INVALID_WORKSPACE_REQUEST");
    }
  }
}

TEST(InitialTerminals, AMissingProgramFailsTheWholeBuild) {
  const auto built = build_initial_terminals({{"ok", {}, {}}, {"gone", {}, {}}}, {entry("ok"), entry("gone", false)},
                                             AgentPermissionMode::standard);
  ASSERT_FALSE(built);
  EXPECT_EQ(built.error().code, "TERMINAL_PROFILE_UNAVAILABLE");
}

TEST(WorktreeListing, FindsTheRecordOfTheFolderWithOrWithoutBranch) {
  testing::TempDir dir;
  const auto main = dir.path() / "main";
  const auto feature = dir.path() / "feature";
  const auto loose = dir.path() / "loose";
  for (const auto& folder : {main, feature, loose}) std::filesystem::create_directory(folder);
  std::filesystem::create_directory_symlink(feature, dir.path() / "alias");
  const std::string listing = "worktree " + main.string() + "\nHEAD 1111\nbranch refs/heads/main\n\n" + "worktree " +
                              (dir.path() / "alias").string() + "\nHEAD 2222\nbranch refs/heads/app/feature\n\n" +
                              "worktree " + loose.string() + "\nHEAD 3333\ndetached";

  const auto found = find_worktree_branch(listing, feature);
  ASSERT_TRUE(found);
  EXPECT_EQ(found->branch, "app/feature");
  const auto detached = find_worktree_branch(listing, loose);
  ASSERT_TRUE(detached);
  EXPECT_FALSE(detached->branch);
  EXPECT_FALSE(find_worktree_branch(listing, dir.path()));
}

}  // namespace
}  // namespace brindlemoor::projects
