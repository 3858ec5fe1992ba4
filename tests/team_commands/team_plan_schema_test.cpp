#include "team_commands/planning/team_plan_schema.hpp"

#include <gtest/gtest.h>

#include "team_commands/team_plan_support.hpp"

namespace brindlemoor::team_commands {
namespace {

using namespace test;
using nlohmann::json;

TEST(TeamPlanSchemaTest, TheSchemaOfATeamWithFiveItems) {
  const auto schema = build_team_plan_schema(planning_team(5));
  ASSERT_TRUE(schema);
  const std::string pattern = R"({"pattern":"^[A-Za-z0-9_-]+$","type":"string"})";
  const std::string expected =
      R"({"additionalProperties":false,"properties":{"items":{"items":{"additionalProperties":false,"properties":{)"
      R"("assigneeMemberId":{"enum":[")" +
      worker_id + R"(",")" + tester_id +
      R"("],"type":"string"},)"
      R"("completionCriteria":{"items":{"type":"string"},"maxItems":12,"minItems":1,"type":"array"},)"
      R"("dependsOn":{"items":)" +
      pattern +
      R"(,"maxItems":20,"type":"array"},)"
      R"("fileHints":{"items":{"type":"string"},"maxItems":100,"type":"array"},)"
      R"("id":)" +
      pattern +
      R"(,"instructions":{"type":"string"},"title":{"type":"string"},)"
      R"("userReviewCriteria":{"items":{"type":"string"},"maxItems":12,"type":"array"}},)"
      R"("required":["id","title","instructions","completionCriteria","userReviewCriteria","dependsOn","fileHints",)"
      R"("assigneeMemberId"],"type":"object"},"maxItems":5,"minItems":1,"type":"array"},)"
      R"("summary":{"type":"string"}},"required":["summary","items"],"type":"object"})";
  EXPECT_EQ(schema->dump(), expected);
}

TEST(TeamPlanSchemaTest, TheEnumFollowsTheEnabledWorkersInMemberOrder) {
  teams::TeamSummary team = planning_team();
  std::swap(team.members[1], team.members[2]);
  team.members[3].enabled = true;
  const auto schema = build_team_plan_schema(team);
  ASSERT_TRUE(schema);
  EXPECT_EQ((*schema)["properties"]["items"]["items"]["properties"]["assigneeMemberId"]["enum"],
            json::array({tester_id, worker_id, disabled_id}));
  EXPECT_EQ((*schema)["properties"]["items"]["maxItems"], 20);
}

TEST(TeamPlanSchemaTest, AnInvalidTeamGetsNoSchema) {
  teams::TeamSummary no_worker = planning_team();
  no_worker.members.resize(1);
  teams::TeamSummary no_items = planning_team(0);
  EXPECT_EQ(build_team_plan_schema(no_worker), std::nullopt);
  EXPECT_EQ(build_team_plan_schema(no_items), std::nullopt);
}

}  // namespace
}  // namespace brindlemoor::team_commands
