// Guidance queued for a team agent reaching it at the end of its turn, as a
// resumed turn of the same agent run: unit cases of the prompt and of the
// failures that launch nothing, and fake codex agents for the rest.
#include "team_commands/execution/queued_guidance.hpp"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "agent_worktrees/agent_command_checks.hpp"
#include "fixtures/eventually.hpp"
#include "support/text/time_text.hpp"
#include "team_agents_support.hpp"
#include "team_commands/execution/team_execution.hpp"
#include "team_commands/planning/team_planning.hpp"
#include "team_commands/team_plan_support.hpp"
#include "team_run_rows_support.hpp"
#include "terminals/sessions/terminal_input.hpp"

namespace brindlemoor::team_commands::test {
namespace {

using nlohmann::json;
using teams::TeamOrchestratorMessage;
using teams::TeamRunStatus;
using MessageStatus = teams::TeamOrchestratorMessageStatus;

const std::string lead =
    "User guidance queued while your previous turn was active. Treat it as additional steering for the same "
    "assignment, then continue and return an updated final response:\n";

TeamOrchestratorMessage queued(std::string id, std::string text, std::string target,
                               teams::TeamMessageDelivery delivery = teams::TeamMessageDelivery::Queued) {
  TeamOrchestratorMessage message;
  message.created_at = "2026-12-15T10:00:00.000Z";
  message.delivery = delivery;
  message.id = std::move(id);
  message.message = std::move(text);
  message.target_member_id = std::move(target);
  return message;
}

void store_messages(storage::DatabaseHandle& db, const std::string& team_run_id,
                    std::vector<TeamOrchestratorMessage> list) {
  teams::TeamRunUpdate update;
  update.orchestrator_messages = std::move(list);
  ASSERT_TRUE(teams::update_team_run_record(db, team_run_id, update));
}

std::vector<TeamOrchestratorMessage> messages_of(storage::DatabaseHandle& db, const std::string& team_run_id) {
  auto run = teams::load_team_run_record(db, team_run_id);
  EXPECT_TRUE(run && *run);
  return run && *run ? (*run)->orchestrator_messages : std::vector<TeamOrchestratorMessage>{};
}

TEST(GuidancePromptTest, MessagesJoinTheLeadInWhileTheyFit) {
  EXPECT_EQ(lead.size(), 167U);
  const std::string fits(19500 - 167 - 3, 'x');
  const std::string over(fits.size() + 1, 'x');
  const struct {
    const char* what;
    std::vector<std::string_view> messages;
    std::string text;
    std::vector<std::size_t> included;
    std::vector<std::size_t> too_large;
  } cases[] = {
      {"one short message", {"Prefer small steps"}, lead + "\n- Prefer small steps", {0}, {}},
      {"one message that just fits", {fits}, lead + "\n- " + fits, {0}, {}},
      {"one message a byte over", {over}, lead, {}, {0}},
      {"a long one between two short ones", {"first", over, "third"}, lead + "\n- first\n- third", {0, 2}, {1}},
  };
  for (const auto& c : cases) {
    const auto prompt = build_guidance_prompt(c.messages);
    EXPECT_EQ(prompt.text, c.text) << c.what;
    EXPECT_LE(prompt.text.size(), 19500U) << c.what;
    EXPECT_EQ(prompt.included, c.included) << c.what;
    EXPECT_EQ(prompt.too_large, c.too_large) << c.what;
  }
}

// Deliveries that end before anything is launched.
class GuidanceWithoutLaunchTest : public TeamCommandsTest {};

TEST_F(GuidanceWithoutLaunchTest, OnlyTheMembersQueuedMessagesAreTouched) {
  const teams::TeamSummary team = planning_team();
  const std::string team_run_id = stored_team_run(db(), team, TeamRunStatus::Planning);
  runs::AgentRun ended = stored_agent_run(db(), team_run_id, "completed");
  // A cleaned-up run has no session left to resume.
  execute("UPDATE agent_runs SET worktree_path = '/gone', cleaned_at = '2026-12-15T10:00:00.000Z' WHERE id = ?",
          ended.id);
  auto task = runs::load_task_locked(db(), ended.task_id);
  auto workspace = runs::resolve_agent_workspace(db(), "w");
  ASSERT_TRUE(task && *task && workspace);
  auto cancelled = queued("m4", "Cancelled.", orchestrator_id);
  cancelled.status = MessageStatus::Cancelled;
  store_messages(db(), team_run_id,
                 {queued("m1", "For the orchestrator.", orchestrator_id), queued("m2", "For a worker.", worker_id),
                  queued("m3", "Immediate.", orchestrator_id, teams::TeamMessageDelivery::Immediate), cancelled});
  const auto before = texts("SELECT orchestrator_messages_json || updated_at FROM team_runs");
  const std::optional<json> no_schema;

  // Nobody queued anything for the tester: nothing is written.
  auto nothing = deliver_queued_guidance(
      *state, EndedAgentTurn{ended, **task, tester_id, team_run_id, *workspace, no_schema, false});
  ASSERT_TRUE(nothing);
  EXPECT_EQ(*nothing, std::nullopt);
  EXPECT_EQ(texts("SELECT orchestrator_messages_json || updated_at FROM team_runs"), before);

  auto gone = deliver_queued_guidance(
      *state, EndedAgentTurn{ended, **task, orchestrator_id, team_run_id, *workspace, no_schema, true});
  ASSERT_TRUE(gone);
  EXPECT_EQ(*gone, std::nullopt);
  const auto after = messages_of(db(), team_run_id);
  ASSERT_EQ(after.size(), 4U);
  EXPECT_EQ(after[0].status, MessageStatus::Failed);
  EXPECT_EQ(after[0].error, "The agent session was no longer available for queued guidance.");
  EXPECT_EQ(after[0].delivered_at, std::nullopt);
  EXPECT_EQ(after[1], queued("m2", "For a worker.", worker_id));
  EXPECT_EQ(after[2], queued("m3", "Immediate.", orchestrator_id, teams::TeamMessageDelivery::Immediate));
  EXPECT_EQ(after[3], cancelled);
  EXPECT_EQ(texts("SELECT status FROM agent_runs WHERE id = ?", ended.id), std::vector<std::string>{"completed"});
}

std::string guidance_plan_text(const teams::TeamPlan& plan) { return teams::serialize_team_plan(plan).dump(); }

class GuidanceDeliveryTest : public TeamAgentsTest {
 protected:
  GuidanceDeliveryTest() { team.members[0].agent = agents::AgentKind::Codex; }

  workspaces::WorkspaceSummary workspace() {
    auto found = runs::resolve_agent_workspace(db(), "w");
    EXPECT_TRUE(found);
    return found ? *found : workspaces::WorkspaceSummary{};
  }

  void plan(const std::string& team_run_id) {
    auto cancel = register_running_team_run(*state->running_team_runs, team_run_id);
    run_team_planning_loop(TeamPlanningJob{*state, team_run_id, workspace(), std::nullopt, cancel});
  }

  teams::TeamRunSummary load(const std::string& team_run_id) {
    auto done = teams::load_team_run_record(db(), team_run_id);
    EXPECT_TRUE(done && *done);
    return done && *done ? **done : teams::TeamRunSummary{};
  }

  // The prompt codex was given on each start: its last argument.
  std::vector<std::string> codex_prompts() {
    std::vector<std::string> prompts;
    for (const auto& argv : agent_starts()) prompts.push_back(argv.back().get<std::string>());
    return prompts;
  }

  bool resumed(std::size_t start) {
    const auto starts = agent_starts();
    return start < starts.size() && std::ranges::find(starts[start], "resume") != starts[start].end();
  }

  teams::TeamSummary team = planning_team();
  teams::TeamPlan first_plan = plan_of({plan_item("a")});
  teams::TeamPlan guided_plan = plan_of({plan_item("a"), plan_item("b", {"a"})});
};

TEST_F(GuidanceDeliveryTest, AMessageSentWhileTheOrchestratorWorksContinuesItsTurn) {
  json first = json::array({{{"readLine", true}}});
  for (auto& step : codex_answer_steps(guidance_plan_text(first_plan))) first.push_back(step);
  record_codex(json::array(
      {{{"whenText", {"User guidance queued"}}, {"steps", codex_answer_steps(guidance_plan_text(guided_plan))}},
       {{"steps", first}}}));
  auto run = teams::insert_team_run(db(), "Add a login page.", team, "w");
  ASSERT_TRUE(run);
  std::thread planning([&] { plan(run->id); });

  std::string agent_run_id;
  ASSERT_TRUE(brindlemoor::testing::eventually([&] {
    const auto found = texts(
        "SELECT agent_runs.id FROM agent_runs JOIN team_runs ON team_runs.orchestrator_agent_run_id = agent_runs.id "
        "WHERE agent_runs.status = 'running'");
    if (!found.empty()) agent_run_id = found[0];
    return !found.empty();
  }));
  fixture.answer("phase_seven_send_team_orchestrator_message",
                 {{"delivery", "queued"}, {"message", "  Prefer small steps  "}, {"runId", run->id}});
  ASSERT_TRUE(terminals::terminal_write_prompt_input(*state->terminals, agent_run_id, "go\r"));
  planning.join();

  const auto done = load(run->id);
  EXPECT_EQ(done.status, TeamRunStatus::AwaitingApproval);
  EXPECT_EQ(done.plan, guided_plan);
  EXPECT_EQ(done.orchestrator_agent_run_id, agent_run_id);
  const auto prompts = codex_prompts();
  ASSERT_EQ(prompts.size(), 2U);
  EXPECT_TRUE(resumed(1));
  EXPECT_EQ(prompts[1], lead + "\n- Prefer small steps");
  ASSERT_EQ(done.orchestrator_messages.size(), 1U);
  const auto& message = done.orchestrator_messages[0];
  EXPECT_EQ(message.status, MessageStatus::Delivered);
  EXPECT_TRUE(message.delivered_at && support::parse_rfc3339(*message.delivered_at));
  EXPECT_EQ(message.error, std::nullopt);
  EXPECT_EQ(texts("SELECT CAST(count(*) AS TEXT) FROM agent_runs"), std::vector<std::string>{"1"});
}

TEST_F(GuidanceDeliveryTest, AMessageTooLargeForThePromptFailsWhileTheOthersAreDelivered) {
  record_codex(json::array(
      {{{"whenText", {"User guidance queued"}}, {"steps", codex_answer_steps(guidance_plan_text(guided_plan))}},
       {{"steps", codex_answer_steps(guidance_plan_text(first_plan))}}}));
  auto run = teams::insert_team_run(db(), "Add a login page.", team, "w");
  ASSERT_TRUE(run);
  store_messages(
      db(), run->id,
      {queued("m1", "Use the old form.", orchestrator_id), queued("m2", std::string(19400, 'x'), orchestrator_id),
       queued("m3", "Keep it small.", orchestrator_id)});
  plan(run->id);

  const auto done = load(run->id);
  EXPECT_EQ(done.plan, guided_plan);
  const auto prompts = codex_prompts();
  ASSERT_EQ(prompts.size(), 2U);
  EXPECT_EQ(prompts[1], lead + "\n- Use the old form.\n- Keep it small.");
  ASSERT_EQ(done.orchestrator_messages.size(), 3U);
  EXPECT_EQ(done.orchestrator_messages[0].status, MessageStatus::Delivered);
  EXPECT_EQ(done.orchestrator_messages[1].status, MessageStatus::Failed);
  EXPECT_EQ(done.orchestrator_messages[1].error,
            "The queued guidance was too large to fit in a safe continuation prompt.");
  EXPECT_EQ(done.orchestrator_messages[1].delivered_at, std::nullopt);
  EXPECT_EQ(done.orchestrator_messages[2].status, MessageStatus::Delivered);
}

TEST_F(GuidanceDeliveryTest, AWorkersContinuationReplacesItsTurnOnlyWhenItCompletes) {
  const std::string transcript = codex_turn_transcript().string();
  const struct {
    const char* what;
    json continuation;
    MessageStatus status;
    std::optional<std::string> error;
    std::string files;
  } cases[] = {
      {"a completed continuation", json::array({{{"writeFile", {"b.txt", "b"}}}, {{"stdoutFile", transcript}}}),
       MessageStatus::Delivered, std::nullopt, "README.md a.txt b.txt "},
      {"a failed continuation", json::array({{{"exit", 1}}}), MessageStatus::Failed,
       "The queued guidance was delivered, but the continuation did not complete.", "README.md a.txt "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    record_codex(
        json::array({{{"whenText", {"User guidance queued"}}, {"steps", c.continuation}},
                     {{"steps", json::array({{{"writeFile", {"a.txt", "a"}}}, {{"stdoutFile", transcript}}})}}}));
    teams::TeamRunUpdate update;
    update.status = TeamRunStatus::Executing;
    update.plan = std::optional(plan_of({plan_item("a")}));
    update.orchestrator_messages = std::vector{queued("m1", "Add b as well.", worker_id)};
    const std::string team_run_id = stored_team_run(db(), team, update);
    execute_and_finish_team_run(*state, team_run_id, workspace(), std::make_shared<std::atomic<bool>>(false));

    const auto done = load(team_run_id);
    EXPECT_EQ(done.status, TeamRunStatus::AwaitingReview);
    ASSERT_EQ(done.orchestrator_messages.size(), 1U);
    EXPECT_EQ(done.orchestrator_messages[0].status, c.status);
    EXPECT_EQ(done.orchestrator_messages[0].error, c.error);
    EXPECT_EQ(done.orchestrator_messages[0].delivered_at.has_value(), !c.error.has_value());
    const std::string branch = "brindlemoor/team/" + team_run_id.substr(0, 8);
    EXPECT_EQ(sandbox.setup(repo, "git ls-tree --name-only " + branch + " | tr '\\n' ' '"), c.files);
  }
}

}  // namespace
}  // namespace brindlemoor::team_commands::test
