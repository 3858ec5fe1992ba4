// A Git killed with the program leaves its lock file, and every later Git
// command there that needs the lock fails. The next start removes the lock
// the killed run's Git left, and only that one.

#include "running_app.hpp"

#include "fixtures/temp_dir.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>

namespace brindlemoor::testing {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

TEST(GitLockLeftovers, AStartRemovesTheLockAGitKilledWithThePreviousRunLeftAndNoOther) {
  TempDir home;
  const fs::path data = home / "data";
  const std::map<std::string, std::string> environment{{"BRINDLEMOOR_DATA_DIR", data.string()},
                                                       {"HOME", home.path().string()},
                                                       {"XDG_DATA_HOME", (home / "xdg-data").string()},
                                                       {"XDG_CONFIG_HOME", (home / "xdg-config").string()},
                                                       {"BRINDLEMOOR_SHELL_PORT", "0"}};
  const fs::path lock = home / "repo" / ".git" / "index.lock";
  std::string workspace;
  {
    RunningApp killed({}, environment);
    ASSERT_TRUE(killed.started()) << killed.start_line();
    workspace = create_repo_workspace(killed, home.path(), data);
    ASSERT_FALSE(workspace.empty());
    // As a stage of this run's Git leaves it when both are killed mid-way;
    // the program is killed as it goes out of scope.
    std::ofstream(lock).put('\n');
  }

  RunningApp next({}, environment);
  ASSERT_TRUE(next.started()) << next.start_line();
  // The sweep may still run as the start answers; the program's first Git
  // there waits for it, and finds the lock gone.
  std::ofstream(home / "repo" / "first.txt") << "first\n";
  auto first = next.post("phase_five_stage_workspace_git_files",
                         json{{"request", {{"workspaceId", workspace}, {"paths", {"first.txt"}}}}}.dump());
  ASSERT_TRUE(first);
  EXPECT_EQ(first->status, 200) << first->body;
  EXPECT_FALSE(fs::exists(lock));

  // One made after this start is no leftover: it stays, and a stage fails as it always did.
  std::ofstream(lock).put('\n');
  std::ofstream(home / "repo" / "new.txt") << "new\n";
  auto staged = next.post("phase_five_stage_workspace_git_files",
                          json{{"request", {{"workspaceId", workspace}, {"paths", {"new.txt"}}}}}.dump());
  ASSERT_TRUE(staged);
  EXPECT_EQ(staged->status, 400);
  EXPECT_EQ(json::parse(staged->body),
            (json{{"code", "GIT_COMMAND_FAILED"}, {"message", "The Git operation could not be completed."}}));
  EXPECT_TRUE(fs::exists(lock));
}

}  // namespace
}  // namespace brindlemoor::testing
