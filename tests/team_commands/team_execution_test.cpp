// Executing an approved plan with fake codex workers that edit their
// worktrees, integrated into the run's integration worktree.
#include "team_commands/execution/team_execution.hpp"

#include <gtest/gtest.h>

#include <sstream>
#include <thread>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "agent_worktrees/agent_command_checks.hpp"
#include "fixtures/dying_git.hpp"
#include "storage/space_and_recovery/creation_journal.hpp"
#include "team_agents_support.hpp"
#include "team_commands/execution/worker_prompt.hpp"
#include "team_commands/planning/team_planning.hpp"
#include "team_commands/team_plan_support.hpp"
#include "teams/stored_team_runs.hpp"

namespace brindlemoor::team_commands::test {
namespace {

using nlohmann::json;
using teams::TeamRunStatus;
using teams::TeamWorkItemStatus;

teams::TeamPlanWorkItem titled(std::string id, std::vector<std::string> depends_on = {},
                               std::string assignee = worker_id) {
  auto item = plan_item(id, std::move(depends_on), std::move(assignee));
  item.title = "Add " + id;
  return item;
}

// Codex as a worker: the case of the item titled "Add <id>" applies its
// steps in its worktree, then prints a finished turn.
json worker_case(const std::string& id, json steps) {
  steps.push_back({{"stdoutFile", codex_turn_transcript().string()}});
  return {{"whenText", {"Team work item: Add " + id + "\n"}}, {"steps", std::move(steps)}};
}
json adds_file(const std::string& id) { return worker_case(id, json::array({{{"writeFile", {id + ".txt", id}}}})); }

class TeamExecutionTest : public TeamAgentsTest {
 protected:
  TeamExecutionTest() { team.members[0].agent = agents::AgentKind::Codex; }

  // A run stored executing with `plan`, as an approval leaves it.
  std::string executing_run(const teams::TeamPlan& plan) {
    auto run = teams::insert_team_run(db(), "Add three files.", team, "w");
    EXPECT_TRUE(run);
    teams::TeamRunUpdate update;
    update.status = TeamRunStatus::Executing;
    update.plan = std::optional(plan);
    EXPECT_TRUE(teams::update_team_run_record(db(), run->id, update));
    return run->id;
  }

  // Executes the run to its end on this thread, finishing it as the
  // execution thread does.
  teams::TeamRunSummary execute_run(const std::string& run_id) {
    auto workspace = runs::resolve_agent_workspace(db(), "w");
    EXPECT_TRUE(workspace);
    execute_and_finish_team_run(*state, run_id, *workspace, std::make_shared<std::atomic<bool>>(false));
    return load(run_id);
  }

  teams::TeamRunSummary load(const std::string& run_id) {
    auto done = teams::load_team_run_record(db(), run_id);
    EXPECT_TRUE(done && *done);
    return done && *done ? **done : teams::TeamRunSummary{};
  }

  std::string git(const std::string& script) { return sandbox.setup(repo, script); }

  // Each agent run's status and exit code, for a failure to show where it began.
  std::string describe_agent_runs() {
    std::string text;
    for (const auto& run :
         texts("SELECT status || ' ' || coalesce(exit_code, 'none') FROM agent_runs ORDER BY rowid")) {
      text += run + "; ";
    }
    return text;
  }

  std::vector<std::string> event_types() {
    return texts("SELECT type FROM events WHERE type LIKE 'team.%' ORDER BY sequence");
  }

  teams::TeamSummary team = planning_team();
  teams::TeamPlan fan_out = plan_of({titled("a"), titled("b", {"a"}), titled("c", {"a"})});
};

TEST_F(TeamExecutionTest, WorkersRunInDependencyWavesAndTheirChangesAreCommittedForReview) {
  const std::string head = git("git rev-parse HEAD");
  for (const std::int64_t limit : {1, 4}) {
    SCOPED_TRACE(limit);
    team.policy.max_concurrent_workers = limit;
    json b = adds_file("b");
    b["steps"].insert(b["steps"].begin(), json{{"sleepMs", 1000}});
    record_codex(json::array({adds_file("a"), b, adds_file("c")}));
    const std::string run_id = executing_run(fan_out);
    const auto run = execute_run(run_id);

    EXPECT_EQ(run.status, TeamRunStatus::AwaitingReview);
    EXPECT_EQ(run.final_summary, "All worker changes are integrated and ready for review.");
    EXPECT_EQ(run.completed_at, std::nullopt);
    EXPECT_EQ(run.error, std::nullopt);
    EXPECT_EQ(run.integration_worktree_path,
              std::filesystem::canonical(dir.path()).string() + "/worktrees/team-worktrees/w/" + run_id);
    EXPECT_EQ(run.integration_base_commit, head);
    ASSERT_EQ(run.work_items.size(), 3U);
    for (const auto& item : run.work_items) {
      EXPECT_EQ(item.status, TeamWorkItemStatus::Completed) << item.id;
      EXPECT_EQ(item.summary, "Worker changes were integrated for review.");
      EXPECT_TRUE(item.agent_run_id && item.started_at && item.finished_at) << item.id;
    }

    const std::string branch = "brindlemoor/team/" + run_id.substr(0, 8);
    const std::string wave = "Brindlemoor|Brindlemoor|Integrate team run wave " + run_id.substr(0, 8);
    const std::vector<std::string> expected_log(limit == 1 ? 3 : 2, wave);
    std::vector<std::string> log;
    std::istringstream lines(git("git log --format='%an|%cn|%s' " + branch));
    for (std::string line; std::getline(lines, line);) log.push_back(line);
    ASSERT_FALSE(log.empty());
    log.pop_back();  // the repository's own first commit
    EXPECT_EQ(log, expected_log);
    EXPECT_EQ(git("git ls-tree --name-only " + branch + " | tr '\\n' ' '"), "README.md a.txt b.txt c.txt ");

    // b's worker sleeps: with room for both, c starts before b has ended.
    const auto times = [&](const std::string& id) {
      const auto item = std::ranges::find(run.work_items, id, &teams::TeamWorkItemSummary::id);
      return texts("SELECT started_at || ' ' || finished_at FROM agent_runs WHERE id = ?", *item->agent_run_id);
    };
    const auto b_times = times("b");
    const auto c_times = times("c");
    ASSERT_EQ(b_times.size(), 1U);
    ASSERT_EQ(c_times.size(), 1U);
    const bool overlapped = c_times[0].substr(0, c_times[0].find(' ')) < b_times[0].substr(b_times[0].find(' ') + 1);
    EXPECT_EQ(overlapped, limit == 4);
  }
}

// What a start finds of a run whose approval the last program answered and
// none of whose items it began: the plan is carried out; a run whose
// workspace has gone ends failed with why, its queued items cancelled.
TEST_F(TeamExecutionTest, AnApprovedRunThatARestartFindsNotBegunIsCarriedOut) {
  record_codex(json::array({adds_file("a")}));
  const std::string carried = executing_run(plan_of({titled("a")}));
  workspaces::test::insert_workspace(db(), workspaces::test::StoredRow("gone").hidden());
  auto stranded = teams::insert_team_run(db(), "Add a file.", team, "gone");
  ASSERT_TRUE(stranded);
  teams::TeamRunUpdate update;
  update.status = TeamRunStatus::Executing;
  update.plan = std::optional(plan_of({titled("a")}));
  teams::TeamWorkItemSummary queued;
  queued.id = "a";
  queued.title = "Add a";
  update.work_items = std::vector{queued};
  ASSERT_TRUE(teams::update_team_run_record(db(), stranded->id, update));

  resume_approved_team_runs(*state);
  // The execution's entry goes once it has ended.
  ASSERT_TRUE(state->running_team_runs->try_add_within(carried, "test", std::chrono::seconds(60)));
  state->running_team_runs->remove(carried);
  const auto run = load(carried);
  EXPECT_EQ(run.status, TeamRunStatus::AwaitingReview) << describe_agent_runs();
  ASSERT_EQ(run.work_items.size(), 1U);
  EXPECT_EQ(run.work_items[0].status, TeamWorkItemStatus::Completed);

  const auto ended = load(stranded->id);
  EXPECT_EQ(ended.status, TeamRunStatus::Failed);
  EXPECT_EQ(ended.error,
            "The team run's workspace is no longer available, so its approved plan could not be carried out after "
            "the application restarted.");
  ASSERT_EQ(ended.work_items.size(), 1U);
  EXPECT_EQ(ended.work_items[0].status, TeamWorkItemStatus::Cancelled);
  EXPECT_TRUE(ended.work_items[0].finished_at);
}

TEST_F(TeamExecutionTest, AWorkersTaskHoldsExactlyItsWorkerPrompt) {
  team.members[1].instructions = "Build carefully.";
  record_codex(json::array({adds_file("a")}));
  const auto run = execute_run(executing_run(plan_of({titled("a")})));
  ASSERT_EQ(run.status, TeamRunStatus::AwaitingReview);
  const std::string expected =
      "You are a worker in the Brindlemoor team \"Alpha\". Implement only the approved assignment below in your "
      "isolated Git worktree.\n\nOverall goal:\nAdd three files.\n\nRole instructions:\nBuild carefully.\n\nTeam work "
      "item: Add a\n\nDo the work.\n\nCompletion criteria:\n- It builds.\n\nBefore exiting, send one concise final "
      "response that states what changed, the verification you ran, and any remaining issue. Do not finish with only "
      "a tool call. If the provider warns that time, context, or turn budget is nearly exhausted, stop starting new "
      "work, leave the worktree coherent, run only the quickest relevant check already available, and return that "
      "partial status immediately.";
  EXPECT_EQ(texts("SELECT prompt FROM tasks WHERE team_run_id = ?", run.id), std::vector<std::string>{expected});
  const std::string task_id = texts("SELECT id FROM tasks WHERE team_run_id = ?", run.id).at(0);
  const json item_context{
      {"runId", *run.work_items[0].agent_run_id}, {"taskId", task_id}, {"teamRunId", run.id}, {"workItemId", "a"}};
  json started = item_context;
  started.update({{"status", "running"}, {"title", "Add a"}});
  json completed = item_context;
  completed["status"] = "completed";
  EXPECT_EQ(events_of("team.work-item.started"), std::vector<json>{started});
  EXPECT_EQ(events_of("team.work-item.completed"), std::vector<json>{completed});
}

TEST_F(TeamExecutionTest, AFailedWorkerBlocksTheRunAndItsPartnerIsNotIntegrated) {
  team.policy.max_concurrent_workers = 2;
  record_codex(json::array({worker_case("a", json::array({{{"exit", 1}}})), adds_file("b")}));
  const auto run = execute_run(executing_run(plan_of({titled("a"), titled("b")})));
  EXPECT_EQ(run.status, TeamRunStatus::Blocked);
  EXPECT_EQ(run.error, "A team worker did not complete successfully.");
  EXPECT_EQ(run.completed_at, std::nullopt);
  ASSERT_EQ(run.work_items.size(), 2U);
  EXPECT_EQ(run.work_items[0].status, TeamWorkItemStatus::Failed);
  EXPECT_EQ(run.work_items[1].status, TeamWorkItemStatus::Blocked);
  EXPECT_FALSE(std::filesystem::exists(*run.integration_worktree_path + "/b.txt"));
  EXPECT_EQ(event_types(), (std::vector<std::string>{"team.execution.started", "team.work-item.started",
                                                     "team.work-item.started", "team.work-item.failed",
                                                     "team.run.blocked"}));
}

TEST_F(TeamExecutionTest, OverlappingChangesBlockTheLaterItem) {
  team.policy.max_concurrent_workers = 2;
  record_codex(json::array({worker_case("a", json::array({{{"writeFile", {"same.txt", "from a\n"}}}})),
                            worker_case("b", json::array({{{"writeFile", {"same.txt", "from b\n"}}}}))}));
  const auto run = execute_run(executing_run(plan_of({titled("a"), titled("b")})));
  EXPECT_EQ(run.status, TeamRunStatus::Blocked);
  EXPECT_EQ(run.error, "Team worker changes overlap and require repair.");
  ASSERT_EQ(run.work_items.size(), 2U);
  EXPECT_EQ(run.work_items[0].status, TeamWorkItemStatus::Completed);
  EXPECT_EQ(run.work_items[1].status, TeamWorkItemStatus::Blocked);
  EXPECT_EQ(texts("SELECT type FROM events WHERE type LIKE 'team.%' AND json_extract(payload_json, '$.workItemId') = 'b' ORDER BY sequence"),
            std::vector<std::string>{"team.work-item.started"});
  EXPECT_EQ(events_of("team.run.blocked").size(), 1U);
}

TEST_F(TeamExecutionTest, AWorkerPromptOverItsCapFailsTheRun) {
  record_codex(json::array({adds_file("a")}));
  // Role and item instructions each stay within their own limit.
  team.members[1].instructions = std::string(9000, 'r');
  auto item = titled("a");
  teams::TeamWorkItemSummary summary;
  summary.title = item.title;
  summary.instructions = item.instructions;
  summary.completion_criteria = item.completion_criteria;
  const std::size_t base = build_worker_prompt(team.name, "Add three files.", team.members[1], summary).size();
  for (const std::size_t size : {19501U, 19500U}) {
    SCOPED_TRACE(size);
    execute("DELETE FROM events");
    item.instructions = "Do the work." + std::string(size - base, 'x');
    const auto run = execute_run(executing_run(plan_of({item})));
    if (size == 19501U) {
      EXPECT_EQ(run.status, TeamRunStatus::Failed);
      EXPECT_TRUE(run.completed_at);
      EXPECT_EQ(run.work_items[0].status, TeamWorkItemStatus::Failed);
      EXPECT_EQ(event_types(), (std::vector<std::string>{"team.execution.started", "team.run.failed"}));
    } else {
      EXPECT_EQ(run.status, TeamRunStatus::AwaitingReview);
    }
  }
}

TEST_F(TeamExecutionTest, ACancellationDuringAWaveClosesEveryOpenItem) {
  json slow = adds_file("a");
  slow["steps"].insert(slow["steps"].begin(), json{{"sleepMs", 1500}});
  record_codex(json::array({slow, adds_file("b")}));
  const std::string run_id = executing_run(plan_of({titled("a"), titled("b", {"a"})}));
  auto workspace = runs::resolve_agent_workspace(db(), "w");
  ASSERT_TRUE(workspace);
  auto cancel = std::make_shared<std::atomic<bool>>(false);
  std::thread canceller([&] {
    while (agent_starts().empty()) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    cancel->store(true);
  });
  execute_and_finish_team_run(*state, run_id, *workspace, cancel);
  canceller.join();

  const auto run = load(run_id);
  EXPECT_EQ(run.status, TeamRunStatus::Cancelled);
  EXPECT_EQ(run.error, "A team worker did not complete successfully.");
  EXPECT_TRUE(run.completed_at);
  ASSERT_EQ(run.work_items.size(), 2U);
  for (const auto& item : run.work_items) {
    EXPECT_EQ(item.status, TeamWorkItemStatus::Cancelled) << item.id;
    EXPECT_TRUE(item.finished_at) << item.id;
  }
  EXPECT_EQ(event_types().back(), "team.run.cancelled");
}

TEST_F(TeamExecutionTest, AStoredIntegrationWorktreeIsReusedOnlyInsideTheWorktreesFolder) {
  record_codex(json::array({adds_file("a")}));
  const std::string outside = sandbox.folder("outside").string();
  const struct {
    const char* what;
    std::optional<std::string> path;
    std::optional<std::string> base;
  } cases[] = {{"a path outside the worktrees folder", outside, "abc"},
               {"a path without its base commit", (dir / "worktrees").string(), std::nullopt},
               {"a path that is gone", (dir / "worktrees" / "team-worktrees" / "gone").string(), "abc"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string run_id = executing_run(plan_of({titled("a")}));
    teams::TeamRunUpdate update;
    update.integration_worktree_path = std::optional(c.path);
    update.integration_base_commit = std::optional(c.base);
    ASSERT_TRUE(teams::update_team_run_record(db(), run_id, update));
    const auto run = execute_run(run_id);
    EXPECT_EQ(run.status, TeamRunStatus::Failed);
    EXPECT_EQ(run.error, "A team worker did not complete successfully.");
    EXPECT_TRUE(texts("SELECT id FROM tasks WHERE team_run_id = ?", run_id).empty());
  }
  EXPECT_FALSE(std::filesystem::exists(dir / "worktrees" / "team-worktrees"));
}

// Git cut short while it adds the integration worktree, as a kill would cut
// it: the run fails and takes back what Git made.
TEST_F(TeamExecutionTest, AnIntegrationWorktreeAddCutShortLeavesNothing) {
  record_codex(json::array({adds_file("a")}));
  for (const std::string moment : {"branch", "locked", "added"}) {
    SCOPED_TRACE(moment);
    const std::string run_id = executing_run(plan_of({titled("a")}));
    const auto run = [&] {
      const testing::DyingGit dying(moment);
      return execute_run(run_id);
    }();
    EXPECT_EQ(run.status, TeamRunStatus::Failed);
    const auto folder = dir / "worktrees" / "team-worktrees";
    EXPECT_TRUE(!std::filesystem::exists(folder) || std::filesystem::is_empty(folder));
    EXPECT_EQ(git("git branch --list 'brindlemoor/*'"), "");
    const auto journal = storage::list_creations(db());
    ASSERT_TRUE(journal);
    EXPECT_TRUE(journal->empty());
  }
}

TEST_F(TeamExecutionTest, AutoDispatchedPlansRunOnThePlanningThreadAndEndAsTheExecutionThreadEndsThem) {
  team.policy.auto_dispatch_valid_plans = true;
  const struct {
    const char* what;
    json worker;
    TeamRunStatus status;
    const char* last_event;
  } cases[] = {
      {"a worker that adds its file", adds_file("a"), TeamRunStatus::AwaitingReview, "team.run.awaiting-review"},
      {"a worker that fails", worker_case("a", json::array({{{"exit", 1}}})), TeamRunStatus::Blocked,
       "team.run.blocked"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    execute("DELETE FROM events");
    record_codex(json::array(
        {c.worker, {{"steps", codex_answer_steps(teams::serialize_team_plan(plan_of({titled("a")})).dump())}}}));
    auto run = teams::insert_team_run(db(), "Add three files.", team, "w");
    ASSERT_TRUE(run);
    auto workspace = runs::resolve_agent_workspace(db(), "w");
    ASSERT_TRUE(workspace);
    auto cancel = register_running_team_run(*state->running_team_runs, run->id);
    run_team_planning_loop(TeamPlanningJob{*state, run->id, *workspace, std::nullopt, cancel});

    const auto done = load(run->id);
    EXPECT_EQ(done.status, c.status) << done.error.value_or("no error") << "; runs: " << describe_agent_runs();
    ASSERT_EQ(events_of("team.plan.ready").size(), 1U);
    EXPECT_EQ(events_of("team.plan.ready")[0]["status"], "executing");
    EXPECT_EQ(texts("SELECT CAST(count(*) AS TEXT) FROM events WHERE payload_json LIKE '%awaiting-approval%'"),
              std::vector<std::string>{"0"});
    EXPECT_EQ(event_types().back(), c.last_event);
    EXPECT_EQ(state->running_team_runs->size(), 0U);
  }
}

}  // namespace
}  // namespace brindlemoor::team_commands::test
