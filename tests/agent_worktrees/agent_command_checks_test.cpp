#include "agent_worktrees/agent_command_checks.hpp"

#include <gtest/gtest.h>

#include "workspaces/workspace_test_support.hpp"

namespace brindlemoor::runs {
namespace {

using namespace std::string_literals;
using storage::StorageError;
using storage::StorageErrorKind;

TEST(AgentTextTest, TrimsWhiteSpaceAndBoundsTheLength) {
  EXPECT_FALSE(validate_agent_text("  ab  ", 3));
  EXPECT_TRUE(validate_agent_text("  abc  ", 3));
  EXPECT_TRUE(validate_agent_text("\u3000\u00a0abc\u2029\t", 3));
  EXPECT_TRUE(validate_agent_text(" " + std::string(20000, 'x') + "\n", 3));
  EXPECT_FALSE(validate_agent_text(std::string(20001, 'x'), 3));
  EXPECT_FALSE(validate_agent_text("ab\0cd"s, 3));
  EXPECT_TRUE(validate_agent_text("", 0));
}

TEST(AgentStorageErrorTest, MapsThreeGroupsAndHidesTheDetail) {
  const std::vector<std::pair<StorageErrorKind, ipc::CommandError>> cases{
      {StorageErrorKind::Busy, {"STORAGE_BUSY", "Persistent state is busy. Try again."}},
      {StorageErrorKind::InvalidInput, {"INVALID_ARGUMENT", "The agent request is invalid."}},
      {StorageErrorKind::Sqlite, {"STORAGE_FAILED", "Persistent agent state could not be updated."}},
      {StorageErrorKind::DataInvalid, {"STORAGE_FAILED", "Persistent agent state could not be updated."}},
      {StorageErrorKind::DirectoryUnavailable, {"STORAGE_FAILED", "Persistent agent state could not be updated."}},
      {StorageErrorKind::MigrationFailed, {"STORAGE_FAILED", "Persistent agent state could not be updated."}}};
  for (const auto& [kind, expected] : cases) {
    EXPECT_EQ(agent_storage_error_to_command_error(StorageError{kind, 5, "secret detail"}), expected);
  }
}

class AgentWorkspaceTest : public ::testing::Test {
 protected:
  testing::TempDir dir;
  std::shared_ptr<core::ApplicationState> state = workspaces::test::open_state(dir);
  storage::DatabaseHandle& db() { return *state->database; }
};

TEST_F(AgentWorkspaceTest, ResolvesVisibleWorkspacesOnly) {
  workspaces::test::insert_workspace(db(), workspaces::test::StoredRow("shown"));
  workspaces::test::insert_workspace(db(), workspaces::test::StoredRow("hidden").hidden());
  const auto shown = resolve_agent_workspace(db(), "shown");
  ASSERT_TRUE(shown);
  EXPECT_EQ(shown->path, "/w/shown");
  const ipc::CommandError gone{"NOT_FOUND", "The requested task or agent run no longer exists."};
  EXPECT_EQ(resolve_agent_workspace(db(), "hidden").error(), gone);
  EXPECT_EQ(resolve_agent_workspace(db(), "missing").error(), gone);
  const ipc::CommandError invalid{"INVALID_ARGUMENT", "The agent request is invalid."};
  for (const auto& id : {""s, std::string(257, 'a'), "a/b"s, "a\\b"s}) {
    EXPECT_EQ(resolve_agent_workspace(db(), id).error(), invalid) << id;
  }
  EXPECT_EQ(resolve_agent_workspace(db(), std::string(256, 'a')).error(), gone);
}

TEST_F(AgentWorkspaceTest, ABusyDatabaseIsReportedAsBusy) {
  workspaces::test::insert_workspace(db(), workspaces::test::StoredRow("shown"));
  workspaces::test::HeldWriteLock held(db());
  EXPECT_EQ(resolve_agent_workspace(db(), "shown").error(),
            (ipc::CommandError{"STORAGE_BUSY", "Persistent state is busy. Try again."}));
}

}  // namespace
}  // namespace brindlemoor::runs
