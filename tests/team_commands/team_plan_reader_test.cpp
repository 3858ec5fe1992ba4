#include "team_commands/planning/team_plan_reader.hpp"

#include <gtest/gtest.h>

#include "team_commands/team_plan_support.hpp"

namespace brindlemoor::team_commands {
namespace {

using namespace test;
using nlohmann::json;

const teams::TeamPlan plan = plan_of({plan_item("a"), plan_item("b", {"a"})});

json item_array(const teams::TeamPlanWorkItem& item) {
  return json::array({item.assignee_member_id, item.completion_criteria, item.depends_on, item.file_hints, item.id,
                      item.instructions, item.title, item.user_review_criteria});
}

TEST(TeamPlanReaderTest, APlanReadsAsObjectsOrAsArrays) {
  const json objects = json::parse(teams::serialize_team_plan(plan).dump());
  json mixed = objects;
  mixed["items"][1] = item_array(plan.items[1]);
  mixed["note"] = "skipped";
  const json arrays = json::array({json::array({item_array(plan.items[0]), item_array(plan.items[1])}), "The plan."});
  for (const json& value : {objects, mixed, arrays}) EXPECT_EQ(read_team_plan(value), plan) << value.dump();
}

TEST(TeamPlanReaderTest, NothingIsConvertedAndTheFirstProblemIsNamed) {
  const json objects = json::parse(teams::serialize_team_plan(plan).dump());
  json no_hints = objects;
  no_hints["items"][0].erase("fileHints");
  json list_as_text = objects;
  list_as_text["items"][0]["dependsOn"] = "[]";
  json null_title = objects;
  null_title["items"][0]["title"] = nullptr;
  json short_item = objects;
  short_item["items"][0] = item_array(plan.items[0]);
  short_item["items"][0].erase(7);
  const struct {
    json value;
    std::string expected;
  } cases[] = {
      {no_hints, "missing field `fileHints`"},
      {list_as_text, "invalid type: string \"[]\", expected a sequence"},
      {null_title, "invalid type: null, expected a string"},
      {short_item, "invalid length 7, expected struct TeamPlanWorkItem with 8 elements"},
      {json::array({objects["items"]}), "invalid length 1, expected struct TeamPlan with 2 elements"},
      {json("plan"), "invalid type: string \"plan\", expected struct TeamPlan"},
  };
  for (const auto& c : cases) EXPECT_EQ(read_team_plan(c.value), std::unexpected(c.expected)) << c.value.dump();
}

TEST(TeamPlanReaderTest, AnApprovalWithoutAPlanApprovesTheStoredOne) {
  const json null_plan = nullptr;
  const json edited = json::parse(teams::serialize_team_plan(plan).dump());
  json broken = edited;
  broken["items"][0].erase("fileHints");
  using Approved = std::expected<std::optional<teams::TeamPlan>, std::string>;
  EXPECT_EQ(read_approved_team_plan(nullptr), Approved(std::nullopt));
  EXPECT_EQ(read_approved_team_plan(&null_plan), Approved(std::nullopt));
  EXPECT_EQ(read_approved_team_plan(&edited), Approved(plan));
  EXPECT_EQ(read_approved_team_plan(&broken), std::unexpected("missing field `fileHints`"));
}

}  // namespace
}  // namespace brindlemoor::team_commands
