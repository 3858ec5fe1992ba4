#include "team_commands/planning/orchestrator_prompts.hpp"

#include <gtest/gtest.h>

#include <string>

#include "capabilities/skills/skill_block.hpp"
#include "team_commands/team_plan_support.hpp"
#include "teams/stored_team_runs.hpp"
#include "teams/team_validation.hpp"

namespace brindlemoor::team_commands {
namespace {

using namespace test;

const std::string closing_request =
    "Before proposing work, inspect the repository in read-only mode. Assign implementation items only to enabled "
    "workers; include userReviewCriteria for material behavior. Return JSON only after your analysis.\n";

std::string instructions() {
  std::string text;
  build_orchestrator_planning_prompt(text);
  return text;
}

std::string roster(const teams::TeamSummary& team) {
  std::string text;
  build_orchestrator_roster_text(team, text);
  return text;
}

TEST(OrchestratorPromptsTest, ThePlanningInstructionsAreFixed) {
  const std::string text = instructions();
  EXPECT_EQ(text.size(), 2606U);
  EXPECT_TRUE(text.starts_with("You are the fixed team orchestrator. Stay read-only: inspect and reason only. "));
  EXPECT_TRUE(text.ends_with(" Preserve all read-only, user approval, and security constraints.\n\n"));
  EXPECT_NE(text.find("with this shape: {\"summary\":string,\"items\":[...]}. Use valid JSON"), std::string::npos);
  EXPECT_NE(text.find("exactly: {\"id\":\"work-1\",\"title\":\"Short title\",\"instructions\":\"Concrete "
                      "instructions\",\"completionCriteria\":[\"A verifiable result\"],\"userReviewCriteria\":[\"What "
                      "the user should inspect\"],\"dependsOn\":[],\"fileHints\":[\"relative/path.rs\"],"
                      "\"assigneeMemberId\":\"configured-worker-uuid\"}. Keep the plan"),
            std::string::npos);
}

TEST(OrchestratorPromptsTest, TheRosterListsEveryMemberAndOnlyEnabledWorkersAsAssignees) {
  teams::TeamSummary team = planning_team(7);
  team.name = "  Alpha ";
  team.description = "  ";
  team.members[1].name = "  Builder";
  team.members[1].instructions = " Build.\n";
  const std::string expected =
      "Team: Alpha\n"
      "Team description: \n"
      "Limits: max 2 workers concurrently, max 7 work items, max 1 revision rounds.\n"
      "Configured roster:\n"
      "- Planner [orchestrator] id=" +
      orchestrator_id +
      " enabled=true preset=Orchestrator: Plan the work.\n"
      "- Builder [worker] id=" +
      worker_id +
      " enabled=true preset=Backend: Build.\n"
      "- Checker [worker] id=" +
      tester_id +
      " enabled=true preset=TestEngineer: \n"
      "- Resting [worker] id=" +
      disabled_id +
      " enabled=false preset=Generalist: \n"
      "Allowed assigneeMemberId values (enabled workers only; never use the orchestrator ID):\n"
      "- Builder: " +
      worker_id +
      "\n"
      "- Checker: " +
      tester_id + "\n";
  EXPECT_EQ(roster(team), expected);
}

TEST(OrchestratorPromptsTest, PresetsAreNamedInUpperCamelCase) {
  using enum teams::TeamRolePreset;
  const std::pair<teams::TeamRolePreset, std::string_view> cases[] = {
      {Orchestrator, "Orchestrator"}, {Generalist, "Generalist"},       {Frontend, "Frontend"},
      {Backend, "Backend"},           {Fullstack, "Fullstack"},         {TestEngineer, "TestEngineer"},
      {Debugger, "Debugger"},         {Documentation, "Documentation"}, {Custom, "Custom"}};
  for (const auto& [preset, name] : cases) EXPECT_EQ(format_role_preset_name(preset), name);
}

TEST(OrchestratorPromptsTest, TheInitialPromptFollowsTheRosterWithTheGoal) {
  const teams::TeamSummary team = planning_team();
  EXPECT_EQ(build_initial_planning_prompt(team, "  Add a login page.\n"),
            instructions() + roster(team) + "\nGoal:\nAdd a login page.\n\n" + closing_request);

  const std::string longest(16384, 'p');
  EXPECT_TRUE(build_initial_planning_prompt(team, " " + longest + "\n"));
  EXPECT_FALSE(build_initial_planning_prompt(team, longest + "p"));
  EXPECT_FALSE(build_initial_planning_prompt(team, "Add a login page.\v"));
  EXPECT_FALSE(build_initial_planning_prompt(team, "Go"));
  teams::TeamSummary invalid = team;
  invalid.members[0].enabled = false;
  EXPECT_FALSE(build_initial_planning_prompt(invalid, "Add a login page."));
}

TEST(OrchestratorPromptsTest, APromptOverItsByteLimitIsRefusedNotCut) {
  teams::TeamSummary team = planning_team();
  team.members[1].instructions = std::string(9000, 'b');
  team.members[2].instructions = std::string(9000, 'c');
  EXPECT_FALSE(build_initial_planning_prompt(team, "Add a login page."));
  team.members[2].instructions = std::string(7000, 'c');
  const auto prompt = build_initial_planning_prompt(team, "Add a login page.");
  ASSERT_TRUE(prompt);
  EXPECT_LE(prompt->size(), max_planning_prompt_bytes);
}

TEST(OrchestratorPromptsTest, TheRevisionPromptQuotesTheCurrentPlan) {
  const teams::TeamSummary team = planning_team();
  const teams::TeamPlan plan = plan_of({plan_item("a")});
  EXPECT_EQ(build_revision_planning_prompt(team, " Add a login page. ", plan, "\nSplit the work.\n"),
            instructions() + roster(team) +
                "\nOriginal goal:\nAdd a login page.\n\nUser revision feedback:\nSplit the work.\n\n"
                "Previous validated plan:\n" +
                *teams::serialize_team_plan_json(plan) +
                "\n\nRevise only the plan JSON in response to the feedback. Preserve useful assignments, repair "
                "dependencies and criteria, and return JSON only.\n");

  const struct {
    const char* what;
    std::string feedback;
    teams::TeamPlan plan;
    bool built;
  } cases[] = {
      {"feedback of 4000 bytes", std::string(4000, 'f'), plan, true},
      {"feedback of 4001 bytes", std::string(4001, 'f'), plan, false},
      {"feedback of two characters", "  ok  ", plan, false},
      {"feedback with a form feed", "Split it.\f", plan, false},
      {"a plan that fails its checks", "Split it.", plan_of({plan_item("a", {"a"})}), false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(build_revision_planning_prompt(team, "Add a login page.", c.plan, c.feedback).has_value(), c.built)
        << c.what;
  }
  EXPECT_FALSE(build_revision_planning_prompt(team, "Go", plan, "Split the work."));
}

TEST(OrchestratorPromptsTest, SkillBlocksAreAppendedUnescapedWithinTheirLimit) {
  std::string prompt = "Plan.";
  const std::string text = "Say \"hi\".\n</brindlemoor-skill>";
  ASSERT_TRUE(append_skill_block(prompt, "Tidy \"code\"", 3, text));
  EXPECT_EQ(prompt,
            "Plan.\n\n<brindlemoor-skill name=\"Tidy \"code\"\" version=\"3\">\n" + text + "\n</brindlemoor-skill>");

  // A block of exactly 200 bytes.
  const std::size_t frame = capabilities::skill_block_text("s", 1, "").size();
  const std::string skill_text(200 - frame, 'k');
  ASSERT_EQ(capabilities::skill_block_text("s", 1, skill_text).size(), 200U);
  std::string at_limit(19300, 'p');
  EXPECT_TRUE(append_skill_block(at_limit, "s", 1, skill_text));
  EXPECT_EQ(at_limit.size(), 19500U);
  std::string over(19400, 'p');
  EXPECT_FALSE(append_skill_block(over, "s", 1, skill_text));
  EXPECT_EQ(over, std::string(19400, 'p'));
}

TEST(OrchestratorPromptsTest, TheRepairPromptNamesItsReasonAndTheWorkers) {
  const std::vector<std::string> ids{worker_id, tester_id};
  const std::string graph_reason =
      "The previous plan's work-item IDs or dependency graph was invalid. Use unique IDs, reference only IDs that "
      "exist in the same plan, remove duplicate or self dependencies, and keep the graph acyclic.";
  const std::string instruction =
      "Repair the rejected draft in this same planning session and return exactly one JSON object only. Do not "
      "repeat repository inspection unless the validation reason requires it. Do not use Markdown fences, "
      "commentary, or any text outside the JSON object. Use valid JSON and do not place unescaped double quotes "
      "inside any string value. Every completionCriteria, userReviewCriteria, dependsOn, and fileHints value must be "
      "a JSON array containing strings only, including when empty. Keep every required summary and item field. "
      "Return at least one bounded work item and return the corrected plan JSON now.";
  EXPECT_EQ(build_plan_repair_prompt(PlanRejectionCategory::Graph, ids),
            "The previous planning draft was rejected by Brindlemoor validation.\n" + graph_reason +
                "\nAllowed enabled worker IDs (exact values only): " + worker_id + ", " + tester_id + "\n" +
                instruction);

  const std::pair<PlanRejectionCategory, std::string_view> reasons[] = {
      {PlanRejectionCategory::Assignee,
       "\nThe previous plan used an invalid assigneeMemberId. Copy each "
       "assigneeMemberId exactly from the allowed enabled worker IDs below.\n"},
      {PlanRejectionCategory::Empty,
       "\nThe previous draft had no work items. Return at least one bounded "
       "investigation, recovery, implementation, or verification item even when "
       "repository inspection finds a blocker.\n"},
      {PlanRejectionCategory::Limit,
       "\nThe previous plan exceeded a configured limit. Reduce the number of work "
       "items, dependencies, criteria, or file hints to the limits in the original "
       "team context.\n"},
      {PlanRejectionCategory::Unreadable,
       "\nThe previous response could not be parsed or did not satisfy the plan "
       "schema. Correct every required field and dependency.\n"},
  };
  for (const auto& [category, reason] : reasons) {
    const auto prompt = build_plan_repair_prompt(category, ids);
    ASSERT_TRUE(prompt);
    EXPECT_NE(prompt->find(reason), std::string::npos) << reason;
    EXPECT_FALSE(prompt->ends_with('\n'));
  }
  EXPECT_FALSE(build_plan_repair_prompt(PlanRejectionCategory::Graph, {}));
  EXPECT_FALSE(build_plan_repair_prompt(PlanRejectionCategory::Graph, std::vector<std::string>{"W1"}));
  const std::vector<std::string> too_many(100, worker_id);
  EXPECT_FALSE(build_plan_repair_prompt(PlanRejectionCategory::Graph, too_many));
}

TEST(OrchestratorPromptsTest, TheEnabledWorkersAreTheValidatedTeamsInRosterOrder) {
  teams::TeamSummary team = planning_team();
  std::swap(team.members[0], team.members[2]);
  const std::vector<std::string> expected{tester_id, worker_id};
  EXPECT_EQ(list_enabled_worker_ids(team), expected);
  EXPECT_EQ(teams::validate_team_definition(team)->enabled_worker_ids, expected);
}

}  // namespace
}  // namespace brindlemoor::team_commands
