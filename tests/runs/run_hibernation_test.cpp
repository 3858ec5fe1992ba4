#include "runs/lifecycle/run_hibernation.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>

#include <nlohmann/json.hpp>

#include "agent_run_test_support.hpp"
#include "fixtures/command_fixture.hpp"
#include "runs/commands.hpp"
#include "storage/tables/lifecycle_rows.hpp"
#include "terminals/sessions/terminal_registry.hpp"
#include "terminals/sessions/terminal_session.hpp"

namespace brindlemoor::runs {
namespace {

using nlohmann::json;

const json& invalid_run_request = test::invalid_request;
const json& not_found = test::record_not_found;
const json& invalid_state = test::run_invalid_state;

class RunHibernationTest : public test::AgentCommandsTest {
 protected:
  testing::Reply hibernate(const std::string& id) {
    return fixture.call_request("phase_seven_hibernate_agent_run", json{{"runId", id}});
  }
  testing::Reply resume(const std::string& id) {
    return fixture.call_request("phase_seven_resume_agent_run", json{{"runId", id}});
  }
  AgentRun stored_as(std::string_view status, bool cleaned = false) {
    const AgentRun run = new_run(new_task());
    execute("UPDATE agent_runs SET status = ?, worktree_path = '/wt/x', cleaned_at = CASE WHEN ? THEN 't' END "
            "WHERE id = ?",
            status, cleaned ? 1 : 0, run.id);
    return run;
  }
  // The run as the snapshot of a successful reply shows it.
  static json run_in(const testing::Reply& reply, const std::string& run_id) {
    const json snapshot = reply.value();
    for (const auto& task : snapshot["tasks"]) {
      for (const auto& run : task["runs"]) {
        if (run["id"] == run_id) return run;
      }
    }
    return nullptr;
  }
  bool terminal_is_live(const std::string& run_id) {
    auto snapshot = terminals::snapshot_terminal_session(*state->terminals, run_id);
    return snapshot && terminals::is_live_status(snapshot->status);
  }
};

TEST_F(RunHibernationTest, TheRunIdIsCheckedAndLookedUpAsGiven) {
  const AgentRun run = stored_as("running");
  std::string upper = run.id;
  std::ranges::transform(upper, upper.begin(), [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
  std::string plain = run.id;
  std::erase(plain, '-');
  const std::pair<std::string, json> cases[] = {
      {"", invalid_run_request},
      {"URN:UUID:" + run.id, invalid_run_request},
      {upper, not_found},
      {"{" + run.id + "}", not_found},
      {plain, not_found},
  };
  for (const auto& [id, error] : cases) {
    EXPECT_EQ(hibernate(id).value(), error) << id;
    EXPECT_EQ(resume(id).value(), error) << id;
  }
  execute("UPDATE workspaces SET is_visible = 0 WHERE id = 'w'");
  EXPECT_EQ(hibernate(run.id).value(), not_found);
  EXPECT_EQ(reload(run).status, AgentRunStatus::Running);
}

TEST_F(RunHibernationTest, OnlyALiveRunSleepsAndOnlyAnUncleanedHibernatedOneWakes) {
  for (const std::string_view status : {"completed", "failed", "cancelled", "hibernated"}) {
    const AgentRun run = stored_as(status);
    EXPECT_EQ(hibernate(run.id).value(), invalid_state) << status;
    EXPECT_EQ(reload(run).status, storage::parse_agent_run_status_text(status)) << status;
  }
  for (const std::string_view status : {"queued", "running", "completed", "failed"}) {
    EXPECT_EQ(resume(stored_as(status).id).value(), invalid_state) << status;
  }
  EXPECT_EQ(resume(stored_as("hibernated", true).id).value(), invalid_state);

  // A queued run has no terminal to stop.
  const AgentRun queued = new_run(new_task());
  const auto reply = hibernate(queued.id);
  ASSERT_TRUE(reply.answer.ok) << reply.answer.json;
  EXPECT_EQ(run_in(reply, queued.id)["status"], "hibernated");
  EXPECT_EQ(load_task_locked(db(), queued.task_id).value()->status, TaskStatus::Hibernated);
}

TEST_F(RunHibernationTest, ASleepingAgentIsStoppedAndWakesOnItsWorktreeInTheStandardMode) {
  const json request{{"workspaceId", "w"}, {"prompt", "Wait for input"}, {"agents", {"claude"}},
                     {"permissionMode", "yolo"}};
  const auto created = fixture.call_request("phase_seven_create_task", request);
  ASSERT_TRUE(created.answer.ok) << created.answer.json;
  AgentRun started;
  started.id = text_of("SELECT id FROM agent_runs WHERE id != ?", "");
  const std::string run_id = started.id;
  started = reload(started);
  ASSERT_EQ(started.status, AgentRunStatus::Running);
  const std::string full_access = "--dangerously-skip-permissions";
  const auto has_full_access = [&](const json& start) {
    return std::ranges::find(start["argv"], json(full_access)) != start["argv"].end();
  };
  ASSERT_TRUE(has_full_access(starts()[0]));

  const auto slept = hibernate(run_id);
  ASSERT_TRUE(slept.answer.ok) << slept.answer.json;
  EXPECT_EQ(run_in(slept, run_id)["status"], "hibernated");
  EXPECT_EQ(run_in(slept, run_id)["pid"], nullptr);
  EXPECT_FALSE(terminal_is_live(run_id));
  // The agent's end, once its pump has seen it, does not wake or finish the run.
  ASSERT_TRUE(wait_for_agent_run_pumps(std::chrono::seconds(60)));
  EXPECT_EQ(reload(started).status, AgentRunStatus::Hibernated);
  EXPECT_EQ(hibernate(run_id).value(), invalid_state);

  const auto woken = resume(run_id);
  ASSERT_TRUE(woken.answer.ok) << woken.answer.json;
  const auto restarted = starts(2);
  ASSERT_EQ(restarted.size(), 2U);
  const auto args = restarted[1]["argv"].get<std::vector<std::string>>();
  EXPECT_FALSE(has_full_access(restarted[1]));
  EXPECT_EQ(args[6], "acceptEdits");
  EXPECT_EQ(args[7], "--resume");
  EXPECT_EQ(args.back(), resume_instruction);
  EXPECT_EQ(restarted[1]["cwd"], restarted[0]["cwd"]);
  const AgentRun running = reload(started);
  EXPECT_EQ(running.status, AgentRunStatus::Running);
  EXPECT_EQ(running.started_at, started.started_at);
  EXPECT_EQ(running.worktree_path, started.worktree_path);
  EXPECT_EQ(resume(run_id).value(), invalid_state);
  EXPECT_EQ(state->run_locks->size(), 0U);
}

TEST(RunActivityOrderTest, TheMostActiveRunComesFirstAndEqualsKeepTheirOrder) {
  using enum AgentRunStatus;
  std::vector<std::pair<AgentRunStatus, int>> runs{{Queued, 0}, {Running, 1}, {Completed, 2}, {Preparing, 3},
                                                   {Running, 4}, {Hibernated, 5}};
  std::ranges::stable_sort(runs, {}, [](const auto& run) { return agent_run_activity_order(run.first); });
  EXPECT_EQ(runs, (std::vector<std::pair<AgentRunStatus, int>>{
                      {Running, 1}, {Running, 4}, {Preparing, 3}, {Queued, 0}, {Completed, 2}, {Hibernated, 5}}));
}

}  // namespace
}  // namespace brindlemoor::runs
