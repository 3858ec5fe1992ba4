#include "team_commands/planning/orchestrator_answer.hpp"

#include <gtest/gtest.h>

#include <string>

#include "team_commands/team_plan_support.hpp"

namespace brindlemoor::team_commands {
namespace {

using namespace test;
using nlohmann::json;
using teams::TeamPlan;
using enum PlanRejectionCategory;

const TeamPlan good_plan = plan_of({plan_item("b"), plan_item("a", {"b"}, tester_id)});

std::string text_of(const TeamPlan& plan) { return teams::serialize_team_plan(plan).dump(); }

std::expected<TeamPlan, PlanRejectionCategory> parse(std::string_view answer) {
  return parse_team_plan_output(planning_team(), answer);
}

TEST(OrchestratorAnswerTest, ControlsAndEscapeSequencesAreDroppedWhole) {
  const struct {
    std::string in;
    std::string out;
  } cases[] = {
      {"a\x1b[1;31mb\x1b[0m", "ab"},
      {"a\x1b]0;title\x07"
       "b",
       "ab"},
      {"a\x1b]8;;http://x\x1b\\b", "ab"},
      {"a\x1b]never ends", "a"},
      {"a\x1b[12", "a"},
      {"a\x1bMb", "ab"},
      {"a\x1b\xc3\xa9"
       "b",
       "ab"},
      {"a\x1b", "a"},
      {"a\tb\nc\rd\x7f"
       "e\x01",
       "abcde"},
      {"a\xc2\x85"
       "b\xc2\x9f"
       "c",
       "abc"},
      {"\xc2\xa0\xc3\xa9\xe2\x82\xac", "\xc2\xa0\xc3\xa9\xe2\x82\xac"},
  };
  for (const auto& c : cases) EXPECT_EQ(strip_terminal_controls(c.in), c.out) << c.in;
}

TEST(OrchestratorAnswerTest, CandidatesAreTheWholeTextThenBalancedSpans) {
  const struct {
    std::string text;
    std::vector<std::string_view> expected;
  } cases[] = {
      {"  {\"a\":1}  ", {"{\"a\":1}", "{\"a\":1}"}},
      {"x {\"a\":\"}\"} y {\"b\":{\"c\":2}}", {"{\"a\":\"}\"}", "{\"b\":{\"c\":2}}"}},
      {"} {\"a\":\"\\\"}\"}", {"{\"a\":\"\\\"}\"}"}},
      {"say \"{\" then {\"a\":1}", {"{\"a\":1}"}},
      {"{\"open\":1", {}},
      {"{a} and {b}", {"{a} and {b}", "{a}", "{b}"}},
  };
  for (const auto& c : cases) EXPECT_EQ(plan_candidates(c.text), c.expected) << c.text;
}

TEST(OrchestratorAnswerTest, AnswersThatReadAsAPlan) {
  const std::string plan = text_of(good_plan);
  const std::string other = text_of(plan_of({plan_item("z")}));
  const struct {
    const char* what;
    std::string answer;
  } cases[] = {
      {"bare JSON", plan},
      {"a fenced plan in prose", "I looked around.\n```json\n" + plan + "\n```\nThat is all."},
      {"an envelope with the plan as a string", json{{"result", plan}, {"type", "done"}}.dump()},
      {"an envelope three levels up", json{{"a", json{{"b", json::array({json::parse(plan)})}}}}.dump()},
      {"envelope members by ascending key", json{{"b", other}, {"a", plan}}.dump()},
      {"a third key hides an inner plan", json{{"items", json::array()}, {"summary", "x"}, {"z", plan}}.dump()},
      {"a quote in prose", "He said \"use {braces}\" then: " + plan},
      {"colour around the plan", "\x1b[32m" + plan + "\x1b[0m\x1b]0;done\x07"},
  };
  for (const auto& c : cases) EXPECT_EQ(parse(c.answer), good_plan) << c.what;
}

TEST(OrchestratorAnswerTest, RawLineBreaksInsideStringsAreDropped) {
  std::string answer = text_of(good_plan);
  const auto title = answer.find("\"Work\"");
  answer.replace(title, 6, "\"Wo\r\nrk\"");
  answer.insert(answer.find("The plan."), "\t");
  const auto read = parse(answer);
  ASSERT_TRUE(read);
  EXPECT_EQ(read->items[0].title, "Work");
  EXPECT_EQ(read->summary, "The plan.");
}

TEST(OrchestratorAnswerTest, AnswersThatDoNot) {
  const json plan = json::parse(text_of(good_plan));
  json items_as_text = plan;
  items_as_text["items"] = plan["items"].dump();
  json sentence = plan;
  sentence["items"][0]["completionCriteria"] = "It builds.";
  json unknown_item_key = plan;
  unknown_item_key["items"][0]["owner"] = "me";
  std::string twice = plan.dump();
  twice.insert(1, "\"summary\":\"first\",");
  const struct {
    const char* what;
    std::string answer;
  } cases[] = {
      {"no JSON", "I could not plan this."},
      {"four levels down", json{{"a", json{{"b", json{{"c", json{{"d", plan}}}}}}}}.dump()},
      {"a string four levels down", json{{"a", json{{"b", json{{"c", plan.dump()}}}}}}.dump()},
      {"items as a string", items_as_text.dump()},
      {"a criterion as a sentence", sentence.dump()},
      {"an item with an unknown key", unknown_item_key.dump()},
      {"a plan with a third key", json{{"items", plan["items"]}, {"summary", "s"}, {"x", 1}}.dump()},
      {"a key given twice", twice},
  };
  for (const auto& c : cases) EXPECT_EQ(parse(c.answer), std::unexpected(Unreadable)) << c.what;
}

TEST(OrchestratorAnswerTest, TheAnswerIsRefusedOverItsByteLimit) {
  const std::string plan = text_of(good_plan);
  const std::string at_limit = plan + std::string(max_orchestrator_answer_bytes - plan.size(), ' ');
  EXPECT_EQ(parse(at_limit), good_plan);
  EXPECT_EQ(parse(at_limit + " "), std::unexpected(Unreadable));
}

TEST(OrchestratorAnswerTest, TheFirstPlanFoundIsJudgedAlone) {
  const std::string empty = text_of(plan_of({}));
  const std::string other = text_of(plan_of({plan_item("z")}));
  const std::string good = text_of(good_plan);
  EXPECT_EQ(parse(empty + "\n" + good), std::unexpected(Empty));
  EXPECT_EQ(parse(good + "\n" + other), good_plan);
  EXPECT_EQ(parse(text_of(plan_of({plan_item("a", {}, orchestrator_id)})) + good), std::unexpected(Assignee));
  EXPECT_EQ(parse("not json {\"x\":1} " + good), good_plan);
}

// Claude Code's stream as its run stores it: the plan in the closing result's
// text, fenced and between sentences as a model writes it.
TEST(OrchestratorAnswerTest, AFinalTextHoldsItsPlanInAFenceOrAmongProse) {
  const std::string plan = text_of(good_plan);
  const std::string fenced = "Here is the plan.\n```json\n" + plan + "\n```\nIt keeps the work small.";
  const json init{{"type", "system"}, {"subtype", "init"}, {"session_id", "s1"}};
  const json said{{"type", "assistant"},
                  {"message", {{"role", "assistant"}, {"content", {{{"type", "text"}, {"text", fenced}}}}}}};
  const json result{{"type", "result"}, {"subtype", "success"}, {"is_error", false}, {"result", fenced}};
  EXPECT_EQ(parse(init.dump() + "\n" + said.dump() + "\n" + result.dump() + "\n"), good_plan);

  EXPECT_EQ(find_team_plan_in_json(json("Plan: " + plan + " Done."), 2), good_plan);
  EXPECT_EQ(find_team_plan_in_json(json("Plan: " + plan + " Done."), 3), std::nullopt);
  EXPECT_EQ(find_team_plan_in_json(json("Plan: {\"summary\": \"s\"} and " + plan), 0), good_plan);
}

TEST(OrchestratorAnswerTest, TheFinderLooksThreeLevelsDown) {
  const json plan = json::parse(text_of(good_plan));
  EXPECT_EQ(find_team_plan_in_json(plan, 3), good_plan);
  EXPECT_EQ(find_team_plan_in_json(plan, 4), std::nullopt);
  EXPECT_EQ(find_team_plan_in_json(json::array({plan}), 2), good_plan);
  EXPECT_EQ(find_team_plan_in_json(json::array({plan}), 3), std::nullopt);
  EXPECT_EQ(find_team_plan_in_json(json(plan.dump()), 2), good_plan);
  EXPECT_EQ(find_team_plan_in_json(json("not json"), 0), std::nullopt);
}

}  // namespace
}  // namespace brindlemoor::team_commands
