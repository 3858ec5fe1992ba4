#include "runs/lifecycle/run_retry.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "agent_run_test_support.hpp"
#include "support/random/uuid.hpp"

namespace brindlemoor::runs {
namespace {

using agents::AgentKind;
using nlohmann::json;

class RunRetryTest : public test::AgentCommandsTest {
 protected:
  testing::Reply retry(const std::string& run_id, const std::string& prompt) {
    return fixture.call_request("phase_seven_retry_agent_run", json{{"runId", run_id}, {"prompt", prompt}});
  }

  // A Claude run of a new task, stored as its agent left it in `status`.
  AgentRun stored_run(std::string_view status) {
    const AgentRun run = new_run(new_task(), AgentKind::Claude);
    execute(
        "UPDATE agent_runs SET status = ?, worktree_path = '/wt/old', branch_name = 'brindlemoor/old', "
        "model = 'sonnet', provider_id = 'anthropic', effort = 'high', exit_code = 1, unread = 1 WHERE id = ?",
        status, run.id);
    return reload(run);
  }

  std::vector<std::string> run_ids_of(const std::string& task_id) {
    auto task = load_task_locked(db(), task_id);
    std::vector<std::string> ids;
    for (const auto& run : (*task)->runs) ids.push_back(run.id);
    return ids;
  }

  // The one run the task gained after `retried`, as stored now.
  std::optional<AgentRun> only_replacement_of(const AgentRun& retried) {
    const auto ids = run_ids_of(retried.task_id);
    EXPECT_EQ(ids.size(), 2U);
    if (ids.size() != 2U) return std::nullopt;
    auto loaded = load_agent_run(db(), ids[1]);
    return loaded && *loaded ? std::optional<AgentRun>(std::move(**loaded)) : std::nullopt;
  }

  // The types of the black box's events, oldest first.
  std::vector<std::string> blackbox_types() {
    auto locked = storage::lock_database(db());
    auto rows = locked->connection().prepare("SELECT type FROM events ORDER BY sequence");
    return *rows->texts();
  }
};

TEST_F(RunRetryTest, ThePromptIsCheckedInBytesBeforeAnyRunIsLookedUp) {
  const std::string unknown = support::new_uuid_text();
  std::string two_byte_chars;
  for (int i = 0; i < 10000; ++i) two_byte_chars += "\xC3\xA9";
  const std::pair<std::string, json> cases[] = {
      {"  ab  ", test::invalid_request},
      {std::string("ab\0c", 4), test::invalid_request},
      {two_byte_chars + "\xC3\xA9", test::invalid_request},
      {" abc ", test::record_not_found},
      {two_byte_chars, test::record_not_found},
  };
  for (const auto& [prompt, answer] : cases) EXPECT_EQ(retry(unknown, prompt).value(), answer) << prompt.size();
  EXPECT_EQ(retry("17", "abc").value(), test::invalid_request);
  EXPECT_FALSE(fixture.call_request("phase_seven_retry_agent_run", json{{"runId", unknown}}).plain_failure().empty());
  EXPECT_FALSE(fixture.call_request("phase_seven_retry_agent_run", json{{"runId", unknown}, {"prompt", 3}})
                   .plain_failure()
                   .empty());
}

TEST_F(RunRetryTest, AWorkingRunIsNotRetriedAndNoRunIsAdded) {
  for (const std::string_view status : {"queued", "preparing", "running"}) {
    const AgentRun run = stored_run(status);
    EXPECT_EQ(retry(run.id, "Try again").value(), test::run_invalid_state) << status;
    EXPECT_EQ(run_ids_of(run.task_id), std::vector<std::string>{run.id}) << status;
  }
  EXPECT_TRUE(starts(0).empty());
}

TEST_F(RunRetryTest, AStoppedRunsWorkGoesToAFreshRunOfTheSameTaskAndAgent) {
  const AgentRun retried = stored_run("failed");
  // The new agent waits for input, so that the run is seen working.
  const auto answered = retry(retried.id, "  Wait for input \n");
  ASSERT_TRUE(answered.answer.ok) << answered.answer.json;

  const auto replacement = only_replacement_of(retried);
  ASSERT_TRUE(replacement);
  EXPECT_EQ(replacement->agent, AgentKind::Claude);
  EXPECT_EQ(replacement->model, "sonnet");
  EXPECT_EQ(replacement->provider_id, "anthropic");
  EXPECT_EQ(replacement->effort, "high");
  EXPECT_EQ(replacement->status, AgentRunStatus::Running);
  EXPECT_FALSE(replacement->worktree_path.empty());
  EXPECT_NE(replacement->worktree_path, retried.worktree_path);
  EXPECT_NE(replacement->branch_name, retried.branch_name);

  // A new session with the trimmed prompt, nothing of the earlier one.
  const auto args = starts()[0]["argv"].get<std::vector<std::string>>();
  EXPECT_EQ(std::ranges::find(args, "--resume"), args.end());
  EXPECT_NE(std::ranges::find(args, "Wait for input"), args.end());

  // The retried run is left exactly as it was.
  const AgentRun untouched = reload(retried);
  EXPECT_EQ(untouched.status, AgentRunStatus::Failed);
  EXPECT_EQ(untouched.worktree_path, retried.worktree_path);
  EXPECT_EQ(untouched.exit_code, retried.exit_code);
  EXPECT_EQ(untouched.unread, retried.unread);
  EXPECT_EQ(untouched.cleaned_at, std::nullopt);

  const auto types = blackbox_types();
  const auto started = std::ranges::find(types, "agent.run.started");
  ASSERT_NE(started, types.end());
  EXPECT_NE(std::find(started, types.end(), "agent.run.retried"), types.end());
  const auto events = blackbox("agent.run.retried");
  ASSERT_EQ(events.size(), 1U);
  EXPECT_EQ(events[0], (json{{"previousRunId", retried.id},
                             {"replacementRunId", replacement->id},
                             {"prompt", "Wait for input"},
                             {"runId", replacement->id},
                             {"taskId", retried.task_id}}));
}

TEST_F(RunRetryTest, AReplacementWithoutWorktreeStaysQueuedAndIsNotRecordedAsARetry) {
  const AgentRun retried = new_run(new_task(), AgentKind::Claude);
  execute("UPDATE agent_runs SET status = 'cancelled' WHERE id = ?", retried.id);
  execute("UPDATE workspaces SET path = ? WHERE id = 'w'", sandbox.folder("not-a-repository").string());
  EXPECT_EQ(retry(retried.id, "Try again").value(),
            (json{{"code", "WORKTREE_FAILED"}, {"message", "The isolated agent worktree could not be prepared."}}));
  const auto replacement = only_replacement_of(retried);
  ASSERT_TRUE(replacement);
  EXPECT_EQ(replacement->status, AgentRunStatus::Queued);
  EXPECT_EQ(replacement->model, std::nullopt);
  EXPECT_EQ(replacement->provider_id, std::nullopt);
  EXPECT_EQ(replacement->effort, std::nullopt);
  EXPECT_TRUE(blackbox("agent.run.retried").empty());
}

}  // namespace
}  // namespace brindlemoor::runs
