#include "team_commands/planning/team_plan_checks.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <variant>

#include "team_commands/team_plan_support.hpp"

namespace brindlemoor::team_commands {
namespace {

using namespace test;
using teams::TeamPlan;
using enum PlanCheckError;

const std::string euro = "\u20ac";  // three bytes

std::string repeated(const std::string& text, std::size_t times) {
  std::string out;
  for (std::size_t i = 0; i < times; ++i) out += text;
  return out;
}

// The plan check's failure kind, or none when the plan passes.
std::optional<PlanCheckError> check_failure(const teams::TeamSummary& team, const TeamPlan& plan) {
  const auto validated = validate_team_plan(team, plan);
  if (validated) return std::nullopt;
  const auto* kind = std::get_if<PlanCheckError>(&validated.error());
  EXPECT_NE(kind, nullptr) << "a team error for a valid team";
  return kind ? std::optional(*kind) : std::nullopt;
}

TEST(TeamPlanChecksTest, EachRuleGivesItsKindAndTheFirstFailureWins) {
  using Change = std::function<void(TeamPlan&)>;
  const auto first = [](TeamPlan& p) -> teams::TeamPlanWorkItem& { return p.items[0]; };
  const struct {
    const char* what;
    Change change;
    std::optional<PlanCheckError> expected;
  } cases[] = {
      {"a valid plan", [](TeamPlan&) {}, std::nullopt},
      {"no items", [](TeamPlan& p) { p.items.clear(); }, FieldInvalid},
      {"21 items", [](TeamPlan& p) { p = plan_of_size(21); }, TooManyItems},
      {"1333 three-byte characters of summary", [](TeamPlan& p) { p.summary = repeated(euro, 1333); }, std::nullopt},
      {"4000 three-byte characters of summary", [](TeamPlan& p) { p.summary = repeated(euro, 4000); }, FieldInvalid},
      {"an id of 80 characters", [&](TeamPlan& p) { first(p).id = std::string(80, 'A'); }, std::nullopt},
      {"an id of 81 characters", [&](TeamPlan& p) { first(p).id = std::string(81, 'a'); }, ItemIdInvalid},
      {"an id with a space", [&](TeamPlan& p) { first(p).id = "work 1"; }, ItemIdInvalid},
      {"two items with one id", [](TeamPlan& p) { p.items.push_back(p.items[0]); }, ItemIdInvalid},
      {"ids that differ in case", [](TeamPlan& p) { p.items.push_back(plan_item("A")); }, std::nullopt},
      {"a title of one space", [&](TeamPlan& p) { first(p).title = " "; }, FieldInvalid},
      {"a title with a line feed", [&](TeamPlan& p) { first(p).title = "One\ntwo"; }, std::nullopt},
      {"a title with an escape", [&](TeamPlan& p) { first(p).title = "One\x1btwo"; }, FieldInvalid},
      {"a title with a NUL", [&](TeamPlan& p) { first(p).title = std::string("One\0two", 7); }, FieldInvalid},
      {"instructions of two letters", [&](TeamPlan& p) { first(p).instructions = "ab"; }, FieldInvalid},
      {"three letters between spaces", [&](TeamPlan& p) { first(p).instructions = "  abc  "; }, std::nullopt},
      {"no completion criteria", [&](TeamPlan& p) { first(p).completion_criteria.clear(); }, FieldInvalid},
      {"13 completion criteria", [&](TeamPlan& p) { first(p).completion_criteria.assign(13, "Done."); }, FieldInvalid},
      {"no file hints or review criteria",
       [&](TeamPlan& p) {
         first(p).file_hints.clear();
         first(p).user_review_criteria.clear();
       },
       std::nullopt},
      {"an empty file hint", [&](TeamPlan& p) { first(p).file_hints = {" "}; }, FieldInvalid},
      {"a review criterion of 501 bytes", [&](TeamPlan& p) { first(p).user_review_criteria = {std::string(501, 'r')}; },
       FieldInvalid},
      {"a member's name as assignee", [&](TeamPlan& p) { first(p).assignee_member_id = "Builder"; }, FieldInvalid},
      {"the orchestrator as assignee", [&](TeamPlan& p) { first(p).assignee_member_id = orchestrator_id; },
       AssigneeNotWorker},
      {"a disabled worker as assignee", [&](TeamPlan& p) { first(p).assignee_member_id = disabled_id; },
       AssigneeNotWorker},
      {"a UUID of no member",
       [&](TeamPlan& p) { first(p).assignee_member_id = "9b2c6c3e-6a1f-4a4e-9d3e-2f1c8b7a6d5e"; }, UnknownAssignee},
      {"a worker's id in upper case",
       [&](TeamPlan& p) { first(p).assignee_member_id = "0F8FAD5B-D9CB-469F-A165-70867728950E"; }, UnknownAssignee},
      {"a dependency on a later item",
       [](TeamPlan& p) {
         p.items = {plan_item("a", {"b"}), plan_item("b")};
       },
       std::nullopt},
      {"a dependency on itself", [](TeamPlan& p) { p.items = {plan_item("a", {"a"})}; }, SelfDependency},
      {"a dependency twice",
       [](TeamPlan& p) {
         p.items = {plan_item("a", {"b", "b"}), plan_item("b")};
       },
       DuplicateDependency},
      {"a dependency on no item", [](TeamPlan& p) { p.items = {plan_item("a", {"zz"})}; }, UnknownDependency},
      {"a dependency with a space", [](TeamPlan& p) { p.items = {plan_item("a", {"z z"})}; }, FieldInvalid},
      {"21 dependencies",
       [](TeamPlan& p) {
         std::vector<std::string> many;
         for (int i = 0; i < 21; ++i) many.push_back("d" + std::to_string(i));
         p.items = {plan_item("a", many)};
       },
       TooManyDependencies},
      {"a cycle",
       [](TeamPlan& p) {
         p.items = {plan_item("a", {"b"}), plan_item("b", {"a"})};
       },
       DependencyCycle},
      {"a bad id before a bad title",
       [&](TeamPlan& p) {
         first(p).id = "a b";
         first(p).title = "";
       },
       ItemIdInvalid},
  };
  for (const auto& c : cases) {
    TeamPlan plan = plan_of({plan_item("a")});
    c.change(plan);
    EXPECT_EQ(check_failure(planning_team(), plan), c.expected) << c.what;
  }
}

TEST(TeamPlanChecksTest, TheItemLimitIsTwentyAndThePolicys) {
  EXPECT_EQ(check_failure(planning_team(20), plan_of_size(20)), std::nullopt);
  EXPECT_EQ(check_failure(planning_team(20), plan_of_size(21)), TooManyItems);
  EXPECT_EQ(check_failure(planning_team(5), plan_of_size(5)), std::nullopt);
  EXPECT_EQ(check_failure(planning_team(5), plan_of_size(6)), TooManyItems);
}

TEST(TeamPlanChecksTest, AnInvalidTeamIsReportedWithItsOwnKind) {
  teams::TeamSummary team = planning_team();
  team.members[0].enabled = false;
  const auto validated = validate_team_plan(team, plan_of({plan_item("a")}));
  ASSERT_FALSE(validated);
  EXPECT_EQ(validated.error(), TeamPlanError(teams::TeamValidationError::OrchestratorDisabled));
}

TEST(TeamPlanChecksTest, APassingPlanIsCopiedUnchangedWithItsGroups) {
  const TeamPlan plan = plan_of({plan_item("c", {"a"}), plan_item("b"), plan_item("a")});
  const auto validated = validate_team_plan(planning_team(), plan);
  ASSERT_TRUE(validated);
  EXPECT_EQ(validated->plan, plan);
  EXPECT_EQ(validated->team.enabled_worker_ids, (std::vector<std::string>{worker_id, tester_id}));
  EXPECT_EQ(validated->groups, (DispatchGroups{{"a", "b"}, {"c"}}));
}

TEST(TeamPlanChecksTest, GroupsHoldReadyIdsInAscendingByteOrder) {
  const struct {
    const char* what;
    std::vector<teams::TeamPlanWorkItem> items;
    DispatchGroups expected;
  } cases[] = {
      {"b and a", {plan_item("b"), plan_item("a")}, {{"a", "b"}}},
      {"a, c after a, b", {plan_item("a"), plan_item("c", {"a"}), plan_item("b")}, {{"a", "b"}, {"c"}}},
      {"a chain", {plan_item("c", {"b"}), plan_item("b", {"a"}), plan_item("a")}, {{"a"}, {"b"}, {"c"}}},
      {"capitals sort first", {plan_item("b"), plan_item("B"), plan_item("a")}, {{"B", "a", "b"}}},
      {"a join",
       {plan_item("d", {"b", "c"}), plan_item("c", {"a"}), plan_item("b"), plan_item("a")},
       {{"a", "b"}, {"c"}, {"d"}}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(order_plan_work_items(c.items), c.expected) << c.what;
  }
}

TEST(TeamPlanChecksTest, OrderingRefusesWhatItCannotOrder) {
  const struct {
    const char* what;
    std::vector<teams::TeamPlanWorkItem> items;
    PlanCheckError expected;
  } cases[] = {
      {"no items", {}, FieldInvalid},
      {"one id twice", {plan_item("a"), plan_item("a")}, ItemIdInvalid},
      {"a malformed id", {plan_item("a b")}, FieldInvalid},
      {"a dependency twice and on itself", {plan_item("a", {"a", "a"})}, DuplicateDependency},
      {"a dependency on itself", {plan_item("a", {"a"})}, SelfDependency},
      {"a dependency on no item", {plan_item("a", {"b"})}, UnknownDependency},
      {"a cycle of three", {plan_item("a", {"c"}), plan_item("b", {"a"}), plan_item("c", {"b"})}, DependencyCycle},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(order_plan_work_items(c.items), std::unexpected(c.expected)) << c.what;
  }
  EXPECT_EQ(order_plan_work_items(plan_of_size(21).items), std::unexpected(TooManyItems));
}

TEST(TeamPlanChecksTest, EveryFailureFallsInOneCategory) {
  using enum PlanRejectionCategory;
  const std::pair<TeamPlanError, PlanRejectionCategory> cases[] = {
      {teams::TeamValidationError::NoEnabledWorker, Unreadable},
      {FieldInvalid, Unreadable},
      {UnknownAssignee, Assignee},
      {AssigneeNotWorker, Assignee},
      {ItemIdInvalid, Graph},
      {UnknownDependency, Graph},
      {SelfDependency, Graph},
      {DuplicateDependency, Graph},
      {DependencyCycle, Graph},
      {TooManyItems, Limit},
      {TooManyDependencies, Limit},
  };
  for (const auto& [error, category] : cases) EXPECT_EQ(plan_rejection_category(error), category);
}

TEST(TeamPlanChecksTest, ThePlanningAcceptanceJudgesItemsAndAssigneesFirst) {
  using enum PlanRejectionCategory;
  auto duplicate_and_unknown = plan_of({plan_item("a"), plan_item("a")});
  duplicate_and_unknown.items[1].assignee_member_id = "9b2c6c3e-6a1f-4a4e-9d3e-2f1c8b7a6d5e";
  auto named = plan_of({plan_item("a", {}, "Builder")});
  auto bad_summary = plan_of({plan_item("a")});
  bad_summary.summary = "";
  const struct {
    const char* what;
    TeamPlan plan;
    PlanRejectionCategory expected;
  } cases[] = {
      {"no items", plan_of({}), Empty},
      {"a name as assignee", named, Assignee},
      {"an unknown assignee and a duplicate id", duplicate_and_unknown, Assignee},
      {"the orchestrator as assignee", plan_of({plan_item("a", {}, orchestrator_id)}), Assignee},
      {"a duplicate id", plan_of({plan_item("a"), plan_item("a")}), Graph},
      {"too many items", plan_of_size(21), Limit},
      {"an empty summary", bad_summary, Unreadable},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(accept_orchestrator_plan(planning_team(), c.plan), std::unexpected(c.expected)) << c.what;
  }
  EXPECT_EQ(check_failure(planning_team(), named), FieldInvalid);

  teams::TeamSummary invalid = planning_team();
  invalid.name = "";
  EXPECT_EQ(accept_orchestrator_plan(invalid, plan_of({plan_item("a")})), std::unexpected(Unreadable));
  const TeamPlan good = plan_of({plan_item("b"), plan_item("a", {}, tester_id)});
  EXPECT_EQ(accept_orchestrator_plan(planning_team(), good), good);
}

TEST(TeamPlanChecksTest, RequestTextsAreMeasuredTrimmedAndCheckedWhole) {
  const std::string long_prompt(16384, 'p');
  const struct {
    std::string text;
    bool valid;
  } cases[] = {
      {"ab", false},
      {"  ab  ", false},
      {"abc", true},
      {" \n" + long_prompt + "\t ", true},
      {long_prompt + "p", false},
      {"abc\v", false},
      {"\fabc", false},
      {"a\tb\r\nc", true},
      {std::string("ab\0c", 4), false},
      {"ab\x7f"
       "c",
       false},
  };
  for (const auto& c : cases) EXPECT_EQ(is_valid_request_text(c.text, 16384), c.valid) << c.text.size();

  EXPECT_EQ(validate_planning_input(planning_team(), "Build it."), PlanningInputCheck::Ok);
  EXPECT_EQ(validate_planning_input(planning_team(), "Go"), PlanningInputCheck::InvalidPrompt);
  teams::TeamSummary invalid = planning_team();
  invalid.members.pop_back();
  invalid.members.pop_back();
  invalid.members.pop_back();
  EXPECT_EQ(validate_planning_input(invalid, "Go"), PlanningInputCheck::InvalidTeam);
}

}  // namespace
}  // namespace brindlemoor::team_commands
