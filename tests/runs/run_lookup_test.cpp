#include "runs/store/run_lookup.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <string>

#include "run_test_support.hpp"

namespace brindlemoor::runs {
namespace {

class RunLookupTest : public test::RunStoreTest {
 protected:
  std::string error_code(std::string_view run_id) {
    const auto found = resolve_agent_run(*state, run_id);
    return found ? std::string("found") : found.error().code;
  }
};

TEST_F(RunLookupTest, FindsTheRunWithItsTaskAndWorkspace) {
  const AgentTask task = new_task();
  new_run(task);
  const AgentRun run = new_run(task);
  const auto found = resolve_agent_run(*state, run.id);
  ASSERT_TRUE(found);
  EXPECT_EQ(found->run.id, run.id);
  EXPECT_EQ(found->task.id, run.task_id);
  EXPECT_EQ(found->task.runs.size(), 2U);
  EXPECT_EQ(found->workspace.id, "w");
}

TEST_F(RunLookupTest, TheIdIsCheckedThenMatchedExactlyAsReceived) {
  const AgentRun run = new_run(new_task());
  std::string upper = run.id;
  std::ranges::transform(upper, upper.begin(), [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
  std::string plain = run.id;
  std::erase(plain, '-');
  std::string moved_hyphen = run.id;
  std::swap(moved_hyphen[8], moved_hyphen[9]);
  std::string not_hex = run.id;
  not_hex[0] = 'g';

  const std::pair<std::string, std::string> cases[] = {
      {"", "INVALID_ARGUMENT"},
      {moved_hyphen, "INVALID_ARGUMENT"},
      {not_hex, "INVALID_ARGUMENT"},
      {" " + run.id, "INVALID_ARGUMENT"},
      {"URN:UUID:" + run.id, "INVALID_ARGUMENT"},
      {run.id, "found"},
      {upper, "NOT_FOUND"},
      {"{" + run.id + "}", "NOT_FOUND"},
      {"urn:uuid:" + run.id, "NOT_FOUND"},
      {plain, "NOT_FOUND"},
      {"00000000-0000-0000-0000-000000000000", "NOT_FOUND"},
  };
  for (const auto& [id, code] : cases) EXPECT_EQ(error_code(id), code) << "'" << id << "'";
  const auto refused = resolve_agent_run(*state, "");
  EXPECT_EQ(refused.error().message, "The agent request is invalid.");
  const auto missing = resolve_agent_run(*state, upper);
  EXPECT_EQ(missing.error().message, "The requested task or agent run no longer exists.");
}

TEST_F(RunLookupTest, AGoneTaskOrHiddenOrMalformedWorkspaceFailsTheLookup) {
  execute("PRAGMA foreign_keys = OFF");
  const AgentRun hidden = new_run(new_task());
  execute("UPDATE workspaces SET is_visible = 0 WHERE id = 'w'");
  EXPECT_EQ(error_code(hidden.id), "NOT_FOUND");
  execute("UPDATE workspaces SET is_visible = 1 WHERE id = 'w'");

  const AgentRun slashed = new_run(new_task());
  execute("UPDATE tasks SET workspace_id = 'a/b' WHERE id = ?", slashed.task_id);
  EXPECT_EQ(error_code(slashed.id), "INVALID_ARGUMENT");

  const AgentRun orphan = new_run(new_task());
  execute("DELETE FROM tasks WHERE id = ?", orphan.task_id);
  EXPECT_EQ(error_code(orphan.id), "NOT_FOUND");

  const AgentRun unreadable = new_run(new_task());
  execute("UPDATE agent_runs SET status = 'Completed' WHERE id = ?", unreadable.id);
  EXPECT_EQ(error_code(unreadable.id), "STORAGE_FAILED");
}

}  // namespace
}  // namespace brindlemoor::runs
