#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "team_test_support.hpp"

namespace brindlemoor::team_commands::test {
namespace {

using nlohmann::json;

TEST_F(TeamCommandsTest, ACreatedTeamIsStoredTrimmedAndListedInItsWrittenForm) {
  json request = create_request("  Beta  ");
  request["description"] = "  ";
  const json snapshot = fixture.answer("phase_seven_create_team", request);
  EXPECT_TRUE(snapshot.contains("agents"));
  ASSERT_EQ(snapshot["teams"].size(), 1u);
  const json& team = snapshot["teams"][0];
  EXPECT_EQ(team["name"], "Beta");
  EXPECT_EQ(team["description"], "");
  EXPECT_EQ(team["github"], nullptr);
  EXPECT_EQ(team["workspaceId"], "w");
  EXPECT_EQ(team["createdAt"], team["updatedAt"]);
  EXPECT_EQ(team["createdAt"].get<std::string>().size(), 24u);
  EXPECT_EQ(team["id"].get<std::string>().size(), 36u);
  const std::string worker =
      R"({"agent":"codex","effort":null,"enabled":true,"id":"0f8fad5b-d9cb-469f-a165-70867728950e",)"
      R"("instructions":"","model":null,"name":"Builder","pluginIds":[],"providerId":null,"role":"worker",)"
      R"("rolePreset":"backend","skillIds":[],"sortOrder":1})";
  EXPECT_EQ(team["members"][1].dump(), worker);

  const auto definition = texts("SELECT definition_json FROM teams");
  ASSERT_EQ(definition.size(), 1u);
  EXPECT_EQ(definition[0],
            R"({"github":null,"members":[{"agent":"claude","effort":null,"enabled":true,)"
            R"("id":"6f9619ff-8b86-4d01-b42d-00c04fc964ff","instructions":"Plan.","model":null,"name":"Planner",)"
            R"("pluginIds":[],"providerId":null,"role":"orchestrator","rolePreset":"orchestrator","skillIds":[],)"
            R"("sortOrder":0},)" +
                worker +
                R"(],"policy":{"autoDispatchValidPlans":false,"maxConcurrentWorkers":2,"maxRevisionRounds":1,)"
                R"("maxWorkItems":5}})");
  EXPECT_EQ(texts("SELECT name || '|' || description FROM teams"), std::vector<std::string>{"Beta|"});
}

TEST_F(TeamCommandsTest, ATeamThatBreaksARuleIsRefusedAndNothingIsStored) {
  const auto with_member = [](std::size_t index, const char* key, json value) {
    json request = create_request();
    request["members"][index][key] = std::move(value);
    return request;
  };
  json duplicate = create_request();
  duplicate["members"][1]["id"] = duplicate["members"][0]["id"];
  json no_enabled_worker = with_member(1, "enabled", false);
  json negative_rounds = create_request();
  negative_rounds["policy"]["maxRevisionRounds"] = -1;
  std::string two_byte_letters;
  for (int i = 0; i < 41; ++i) two_byte_letters += "\xC3\xA9";
  const struct {
    const char* what;
    json request;
  } cases[] = {
      {"an orchestrator on copilot", with_member(0, "agent", "copilot")},
      {"a name of 41 two-byte letters", create_request(two_byte_letters)},
      {"a worker's sort order of -1", with_member(1, "sortOrder", -1)},
      {"a worker with the orchestrator preset", with_member(1, "rolePreset", "orchestrator")},
      {"negative revision rounds", negative_rounds},
      {"a worker on gemini", with_member(1, "agent", "gemini")},
      {"the same member id twice", duplicate},
      {"no enabled worker", no_enabled_worker},
      {"a name of white space only", create_request(" \t ")},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(fixture.failure("phase_seven_create_team", c.request), invalid_request) << c.what;
  }
  EXPECT_TRUE(texts("SELECT id FROM teams").empty());

  const std::string eighty(80, 'a');
  create(create_request(eighty));
  const json padded = fixture.answer("phase_seven_create_team", create_request("  " + eighty + "  "));
  EXPECT_EQ(padded["teams"][1]["name"], eighty);
  EXPECT_EQ(fixture.failure("phase_seven_create_team", create_request("Alpha", "gone")), record_not_found);
  EXPECT_EQ(fixture.failure("phase_seven_create_team", create_request("Alpha", "a/b")), invalid_request);
}

TEST_F(TeamCommandsTest, ARequestThatDoesNotReadIsRefusedBeforeTheBody) {
  json without_max = create_request();
  without_max["policy"].erase("maxWorkItems");
  json null_plugins = create_request();
  null_plugins["members"][1]["pluginIds"] = nullptr;
  json underscored_preset = create_request();
  underscored_preset["members"][1]["rolePreset"] = "test_engineer";
  const std::string prefix = "invalid args `request` for command `phase_seven_create_team`: ";
  for (const auto& [request, holds] :
       {std::pair{without_max, "missing field `maxWorkItems`"},
        std::pair{null_plugins, "invalid type: null, expected a sequence"},
        std::pair{underscored_preset,
                  "unknown variant `test_engineer`, expected one of `orchestrator`, `generalist`, `frontend`, "
                  "`backend`, `fullstack`, `test-engineer`, `debugger`, `documentation`, `custom`"}}) {
    const auto reply = fixture.call_request("phase_seven_create_team", request);
    ASSERT_FALSE(reply.answer.ok);
    EXPECT_TRUE(reply.plain_failure().starts_with(prefix)) << reply.plain_failure();
    EXPECT_NE(reply.plain_failure().find(holds), std::string::npos) << reply.plain_failure();
  }
  EXPECT_TRUE(texts("SELECT id FROM teams").empty());

  const json object = create_request("Arrayed");
  json array{object["description"], nullptr, object["members"], object["name"], object["policy"]};
  EXPECT_FALSE(fixture.call_request("phase_seven_create_team", array).answer.ok);
  array.push_back("w");
  const json snapshot = fixture.answer("phase_seven_create_team", array);
  ASSERT_EQ(snapshot["teams"].size(), 1u);
  const json& team = snapshot["teams"][0];
  EXPECT_EQ(team["name"], "Arrayed");
  EXPECT_EQ(team["description"], "A team.");
  EXPECT_EQ(team["policy"], policy_json());
  EXPECT_EQ(team["members"][0]["id"], object["members"][0]["id"]);
}

}  // namespace
}  // namespace brindlemoor::team_commands::test
