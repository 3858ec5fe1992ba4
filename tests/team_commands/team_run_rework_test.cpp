// Sending a team run back to work with fake codex agents: a review
// rejection reruns one worker, a blocked run's retry reruns the workers that
// did not complete, and a cancelled or failed run's retry plans afresh.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "agent_worktrees/agent_command_checks.hpp"
#include "fixtures/eventually.hpp"
#include "team_agents_support.hpp"
#include "team_commands/execution/team_execution.hpp"
#include "team_commands/team_plan_support.hpp"
#include "teams/stored_team_runs.hpp"

namespace brindlemoor::team_commands::test {
namespace {

using nlohmann::json;
using teams::TeamRunStatus;
using teams::TeamWorkItemStatus;

teams::TeamPlanWorkItem item_adding(std::string id) {
  auto item = plan_item(id);
  item.title = "Add " + id;
  return item;
}

// Codex as a worker on the item titled "Add <id>", or on any prompt holding `text`.
json codex_worker(const std::string& text, json steps) {
  steps.push_back({{"stdoutFile", codex_turn_transcript().string()}});
  return {{"whenText", {text}}, {"steps", std::move(steps)}};
}
json worker_adding(const std::string& id) {
  return codex_worker("Team work item: Add " + id + "\n", json::array({{{"writeFile", {id + ".txt", id}}}}));
}
json worker_failing(const std::string& id) { return codex_worker("Team work item: Add " + id + "\n", json::array({{{"exit", 1}}})); }

class TeamRunReworkTest : public TeamAgentsTest {
 protected:
  TeamRunReworkTest() { team.members[0].agent = agents::AgentKind::Codex; }
  ~TeamRunReworkTest() override { wait_for_threads(); }

  // The threads a command started hold the state's handles until they end.
  void wait_for_threads() {
    while (state->running_team_runs->size() != 0) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }

  // A run of items a and b executed to its end on this thread.
  std::string executed_run() {
    auto run = teams::insert_team_run(db(), "Add two files.", team, "w");
    EXPECT_TRUE(run);
    teams::TeamRunUpdate update;
    update.status = TeamRunStatus::Executing;
    update.plan = std::optional(plan_of({item_adding("a"), item_adding("b")}));
    EXPECT_TRUE(teams::update_team_run_record(db(), run->id, update));
    auto workspace = runs::resolve_agent_workspace(db(), "w");
    EXPECT_TRUE(workspace);
    execute_and_finish_team_run(*state, run->id, *workspace, std::make_shared<std::atomic<bool>>(false));
    return run->id;
  }

  teams::TeamRunSummary load(const std::string& id) {
    auto done = teams::load_team_run_record(db(), id);
    EXPECT_TRUE(done && *done);
    return done && *done ? **done : teams::TeamRunSummary{};
  }

  teams::TeamSummary team = planning_team();
};

TEST_F(TeamRunReworkTest, ARejectedReviewRerunsOnlyTheLastCompletedItemWithTheFeedback) {
  record_codex(json::array({worker_adding("a"), worker_adding("b")}));
  const std::string id = executed_run();
  const auto reviewed = load(id);
  ASSERT_EQ(reviewed.status, TeamRunStatus::AwaitingReview);
  const std::size_t starts = agent_starts().size();

  record_codex(json::array(
      {codex_worker("Please also add b2.", json::array({{{"writeFile", {"b2.txt", "b2"}}}})), worker_adding("a")}));
  const json snapshot = fixture.answer("phase_seven_reject_team_review",
                                       {{"feedback", " Please also add b2. "}, {"runId", id}});
  ASSERT_TRUE(snapshot.contains("teamRuns")) << snapshot;
  wait_for_threads();

  const auto run = load(id);
  EXPECT_EQ(run.status, TeamRunStatus::AwaitingReview);
  EXPECT_EQ(agent_starts().size(), starts + 1);
  ASSERT_EQ(run.work_items.size(), 2U);
  EXPECT_EQ(run.work_items[0], reviewed.work_items[0]);
  EXPECT_EQ(run.work_items[1].status, TeamWorkItemStatus::Completed);
  EXPECT_NE(run.work_items[1].agent_run_id, reviewed.work_items[1].agent_run_id);
  EXPECT_TRUE(run.work_items[1].instructions.ends_with("before finishing:\nPlease also add b2."));
  EXPECT_EQ(run.integration_worktree_path, reviewed.integration_worktree_path);
  EXPECT_EQ(brindlemoor::testing::read_file(*run.integration_worktree_path + "/b2.txt"), "b2");
}

TEST_F(TeamRunReworkTest, ARetriedBlockedRunRerunsItsUnfinishedItemsInTheSameIntegration) {
  record_codex(json::array({worker_failing("a"), worker_adding("b")}));
  const std::string id = executed_run();
  const auto blocked = load(id);
  ASSERT_EQ(blocked.status, TeamRunStatus::Blocked);

  record_codex(json::array({worker_adding("a"), worker_adding("b")}));
  const json snapshot = fixture.answer("phase_seven_retry_blocked_team_run", {{"runId", id}});
  ASSERT_TRUE(snapshot.contains("teamRuns")) << snapshot;
  wait_for_threads();

  const auto run = load(id);
  EXPECT_EQ(run.status, TeamRunStatus::AwaitingReview);
  EXPECT_EQ(run.integration_worktree_path, blocked.integration_worktree_path);
  EXPECT_EQ(run.integration_base_commit, blocked.integration_base_commit);
  for (const auto& item : run.work_items) EXPECT_EQ(item.status, TeamWorkItemStatus::Completed) << item.id;
  EXPECT_EQ(brindlemoor::testing::read_file(*run.integration_worktree_path + "/a.txt"), "a");
  const json retried{{"status", "executing"}, {"teamRunId", id}};
  EXPECT_EQ(events_of("team.run.retried"), std::vector<json>{retried});
}

TEST_F(TeamRunReworkTest, ARejectOrRetryWhileTheLastExecutionIsEndingStartsTheNextOne) {
  const struct {
    const char* command;
    json first_workers;
    TeamRunStatus stopped;
    json next_workers;
    json request;
  } reopens[] = {
      {"phase_seven_reject_team_review", json::array({worker_adding("a"), worker_adding("b")}),
       TeamRunStatus::AwaitingReview,
       json::array({codex_worker("Please also add b2.", json::array({{{"writeFile", {"b2.txt", "b2"}}}}))}),
       {{"feedback", "Please also add b2."}}},
      {"phase_seven_retry_blocked_team_run", json::array({worker_failing("a"), worker_adding("b")}),
       TeamRunStatus::Blocked, json::array({worker_adding("a"), worker_adding("b")}), json::object()},
  };
  for (const auto& reopen : reopens) {
    SCOPED_TRACE(reopen.command);
    record_codex(reopen.first_workers);
    const std::string id = executed_run();
    ASSERT_EQ(load(id).status, reopen.stopped);

    record_codex(reopen.next_workers);
    // The last execution thread has stored its end but not yet left the registry.
    ASSERT_TRUE(state->running_team_runs->try_add(id, execution_thread_name));
    json request = reopen.request;
    request["runId"] = id;
    json answer;
    std::thread command([&] { answer = fixture.answer(reopen.command, request); });
    EXPECT_TRUE(brindlemoor::testing::eventually([&] { return load(id).status == TeamRunStatus::Executing; }));
    remove_running_team_run_handle(*state->running_team_runs, id);
    command.join();
    EXPECT_TRUE(answer.contains("teamRuns")) << answer;
    wait_for_threads();

    const auto run = load(id);
    EXPECT_EQ(run.status, TeamRunStatus::AwaitingReview);
    for (const auto& item : run.work_items) EXPECT_EQ(item.status, TeamWorkItemStatus::Completed) << item.id;
  }
}

TEST_F(TeamRunReworkTest, ACancelledOrFailedRunIsRetriedAsANewRunFromItsPromptAndFrozenTeam) {
  record_codex(json::array({{{"steps", codex_answer_steps(teams::serialize_team_plan(plan_of({item_adding("a")})).dump())}}}));
  auto cancelled = teams::insert_team_run(db(), "Add a file.", team, "w");
  auto failed = teams::insert_team_run(db(), "Add a file.", team, "w");
  ASSERT_TRUE(cancelled && failed);
  execute("UPDATE team_runs SET status = 'cancelled', prompt = '  Add a file.\n' WHERE id = ?", cancelled->id);
  execute("UPDATE team_runs SET status = 'failed' WHERE id = ?", failed->id);
  const auto old_run = load(cancelled->id);

  for (const auto* old : {&cancelled->id, &cancelled->id, &failed->id}) {
    const json snapshot = fixture.answer("phase_seven_retry_blocked_team_run", {{"runId", *old}});
    ASSERT_TRUE(snapshot.contains("teamRuns")) << snapshot;
  }
  wait_for_threads();

  EXPECT_EQ(load(cancelled->id), old_run);
  const auto retried = events_of("team.run.retried");
  ASSERT_EQ(retried.size(), 3U);
  EXPECT_EQ(texts("SELECT summary FROM events WHERE type = 'team.run.retried' ORDER BY sequence"),
            (std::vector<std::string>{"Cancelled agent swarm run restarted", "Cancelled agent swarm run restarted",
                                      "Failed agent swarm run retried"}));
  std::vector<std::string> new_ids;
  for (std::size_t i = 0; i < 3; ++i) {
    const std::string& old = i < 2 ? cancelled->id : failed->id;
    const std::string new_id = retried[i]["teamRunId"].get<std::string>();
    EXPECT_EQ(retried[i], (json{{"retryOfRunId", old},
                                {"retrySourceStatus", i < 2 ? "cancelled" : "failed"},
                                {"status", "planning"},
                                {"teamRunId", new_id}}));
    const auto run = load(new_id);
    EXPECT_EQ(run.prompt, "Add a file.");
    EXPECT_EQ(run.team, old_run.team);
    EXPECT_EQ(run.revision_round, 0);
    // Its planning thread planned it with the orchestrator's answer.
    EXPECT_EQ(run.status, TeamRunStatus::AwaitingApproval);
    EXPECT_EQ(run.plan, plan_of({item_adding("a")}));
    new_ids.push_back(new_id);
  }
  EXPECT_NE(new_ids[0], new_ids[1]);
  EXPECT_NE(new_ids[0], cancelled->id);
}

}  // namespace
}  // namespace brindlemoor::team_commands::test
