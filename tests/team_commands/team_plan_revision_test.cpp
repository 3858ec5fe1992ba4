// Sending a team run's plan back with feedback, its orchestrator a fake
// codex that answers the revision prompt.
#include "team_commands/planning/team_plan_revision.hpp"

#include <gtest/gtest.h>

#include <string>
#include <thread>

#include <nlohmann/json.hpp>

#include "fixtures/eventually.hpp"
#include "team_agents_support.hpp"
#include "team_commands/planning/team_planning.hpp"
#include "team_commands/team_plan_support.hpp"
#include "team_run_rows_support.hpp"

namespace brindlemoor::team_commands::test {
namespace {

using nlohmann::json;
using teams::TeamRunStatus;

const json not_revisable{{"code", "INVALID_STATE"},
                         {"message", "The agent run is not in a valid state for this operation."}};

class TeamPlanRevisionTest : public TeamAgentsTest {
 protected:
  TeamPlanRevisionTest() { team.members[0].agent = agents::AgentKind::Codex; }
  ~TeamPlanRevisionTest() override {
    // A planning thread holds the state's handles until it ends.
    EXPECT_TRUE(brindlemoor::testing::eventually([&] { return state->running_team_runs->size() == 0; }));
  }

  // A run awaiting approval of `first_plan`, with an earlier error.
  std::string awaiting_run(TeamRunStatus status = TeamRunStatus::AwaitingApproval) {
    teams::TeamRunUpdate update;
    update.status = status;
    update.plan = std::optional(first_plan);
    update.error = std::optional<std::string>("An earlier failure.");
    return stored_team_run(db(), team, update);
  }

  teams::TeamRunSummary load(const std::string& team_run_id) {
    auto done = teams::load_team_run_record(db(), team_run_id);
    EXPECT_TRUE(done && *done);
    return done && *done ? **done : teams::TeamRunSummary{};
  }

  static json revise(const std::string& team_run_id, const std::string& message) {
    return {{"message", message}, {"runId", team_run_id}};
  }

  teams::TeamSummary team = planning_team();
  teams::TeamPlan first_plan = plan_of({plan_item("a")});
  teams::TeamPlan revised_plan = plan_of({plan_item("a"), plan_item("b", {"a"})});
};

TEST_F(TeamPlanRevisionTest, RefusalsLeaveTheRunAsItWas) {
  const std::string awaiting = awaiting_run();
  const struct {
    const char* what;
    json request;
    json error;
  } cases[] = {
      {"a run id that is no UUID", revise("abc", "Split it."), invalid_request},
      {"feedback of white space only", revise(awaiting, " \n "), invalid_request},
      {"an executing run", revise(awaiting_run(TeamRunStatus::Executing), "Split it."), not_revisable},
      {"a failed run", revise(awaiting_run(TeamRunStatus::Failed), "Split it."), not_revisable},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(fixture.failure("phase_seven_revise_team_plan", c.request), c.error) << c.what;
  }
  team.policy.max_revision_rounds = 0;
  EXPECT_EQ(fixture.failure("phase_seven_revise_team_plan", revise(awaiting_run(), "Split it.")), not_revisable);
  EXPECT_EQ(texts("SELECT DISTINCT CAST(revision_round AS TEXT) FROM team_runs"), std::vector<std::string>{"0"});
  EXPECT_TRUE(events_of("team.plan.revision-requested").empty());
}

TEST_F(TeamPlanRevisionTest, ARoundIsCountedEvenWhenThePlanningThreadCannotStart) {
  const std::string team_run_id = awaiting_run();
  // A planning thread of the run is still alive.
  auto alive = register_running_team_run(*state->running_team_runs, team_run_id);
  const json failed = fixture.failure("phase_seven_revise_team_plan", revise(team_run_id, "  Split it.  "));
  EXPECT_EQ(failed["code"], "OPERATION_FAILED");
  const auto run = load(team_run_id);
  EXPECT_EQ(run.status, TeamRunStatus::Planning);
  EXPECT_EQ(run.revision_round, 1);
  EXPECT_EQ(run.error, std::nullopt);
  EXPECT_EQ(run.plan, first_plan);
  const auto events = events_of("team.plan.revision-requested");
  ASSERT_EQ(events.size(), 1U);
  EXPECT_EQ(
      events[0].dump(),
      json({{"message", "  Split it.  "}, {"status", "planning"}, {"revisionRound", 1}, {"teamRunId", team_run_id}})
          .dump());
  EXPECT_TRUE(events[0]["revisionRound"].is_number());

  // One round is all the team allows.
  EXPECT_EQ(fixture.failure("phase_seven_revise_team_plan", revise(team_run_id, "Again.")), not_revisable);
  remove_running_team_run_handle(*state->running_team_runs, team_run_id);
}

TEST_F(TeamPlanRevisionTest, TheOrchestratorPlansAgainFromThePreviousPlanAndTheFeedback) {
  const std::string first_plan_json = teams::serialize_team_plan(first_plan).dump();
  record_codex(json::array({{{"whenText", {"User revision feedback:\nSplit it in two."}},
                             {"steps", codex_answer_steps(teams::serialize_team_plan(revised_plan).dump())}}}));
  const struct {
    const char* what;
    std::string feedback;
    TeamRunStatus status;
    std::optional<teams::TeamPlan> plan;
    std::optional<std::string> error;
  } cases[] = {
      {"usable feedback", "Split it in two.", TeamRunStatus::AwaitingApproval, revised_plan, std::nullopt},
      {"feedback of two letters", "ok", TeamRunStatus::Failed, first_plan,
       "The team orchestrator could not produce a valid plan."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove(dir / "agents.jsonl");
    const std::string team_run_id = awaiting_run();
    fixture.answer("phase_seven_revise_team_plan", revise(team_run_id, c.feedback));
    ASSERT_TRUE(brindlemoor::testing::eventually([&] { return state->running_team_runs->size() == 0; }));

    const auto run = load(team_run_id);
    EXPECT_EQ(run.status, c.status);
    EXPECT_EQ(run.plan, c.plan);
    EXPECT_EQ(run.error, c.error);
    EXPECT_EQ(run.revision_round, 1);
    const auto starts = agent_starts();
    if (c.error) {
      EXPECT_TRUE(starts.empty());
      continue;
    }
    ASSERT_EQ(starts.size(), 1U);
    const std::string prompt = starts[0].back();
    EXPECT_NE(prompt.find("User revision feedback:\nSplit it in two.\n"), std::string::npos) << prompt;
    EXPECT_NE(prompt.find("Previous validated plan:\n" + first_plan_json + "\n"), std::string::npos) << prompt;
    EXPECT_EQ(texts("SELECT prompt FROM tasks WHERE team_run_id = ?", team_run_id), std::vector<std::string>{prompt});
  }
}

}  // namespace
}  // namespace brindlemoor::team_commands::test
