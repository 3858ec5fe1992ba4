#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "teams/orchestrator_message_delivery.hpp"
#include "teams/team_member_roles.hpp"

namespace brindlemoor::teams {
namespace {

using nlohmann::json;

TEST(TeamEnumsTest, ANameReadsAsTextOrAsAOneKeyObjectWithNull) {
  EXPECT_EQ(deserialize_orchestrator_message_delivery("immediate"), OrchestratorMessageDelivery::Immediate);
  EXPECT_EQ(deserialize_orchestrator_message_delivery(json{{"immediate", nullptr}}),
            OrchestratorMessageDelivery::Immediate);
  EXPECT_EQ(deserialize_orchestrator_message_delivery("queued"), OrchestratorMessageDelivery::Queued);
  EXPECT_EQ(deserialize_team_member_role(json{{"worker", nullptr}}), TeamMemberRole::Worker);
  EXPECT_EQ(deserialize_team_member_role("orchestrator"), TeamMemberRole::Orchestrator);
  EXPECT_EQ(deserialize_team_role_preset("test-engineer"), TeamRolePreset::TestEngineer);
  EXPECT_EQ(deserialize_team_role_preset("custom"), TeamRolePreset::Custom);
}

TEST(TeamEnumsTest, OtherNamesCasesAndShapesAreRefused) {
  const std::vector<std::pair<json, std::string>> deliveries{
      {"Immediate", "unknown variant `Immediate`, expected `queued` or `immediate`"},
      {json{{"queued", 1}}, "invalid type: integer `1`, expected unit variant"},
      {json::object(), "invalid value: map, expected map with a single key"},
      {json{{"queued", nullptr}, {"immediate", nullptr}}, "invalid value: map, expected map with a single key"},
      {nullptr, "invalid type: null, expected string or map"},
      {json::array({"queued"}), "invalid type: sequence, expected string or map"},
      {true, "invalid type: boolean `true`, expected string or map"},
  };
  for (const auto& [value, refusal] : deliveries) {
    const auto read = deserialize_orchestrator_message_delivery(value);
    ASSERT_FALSE(read) << value.dump();
    EXPECT_EQ(read.error(), refusal) << value.dump();
  }
  EXPECT_EQ(deserialize_team_member_role("Worker").error(),
            "unknown variant `Worker`, expected `orchestrator` or `worker`");
  EXPECT_EQ(deserialize_team_role_preset("test_engineer").error(),
            "unknown variant `test_engineer`, expected one of `orchestrator`, `generalist`, `frontend`, `backend`, "
            "`fullstack`, `test-engineer`, `debugger`, `documentation`, `custom`");
}

}  // namespace
}  // namespace brindlemoor::teams
