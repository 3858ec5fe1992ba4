#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "support/random/uuid.hpp"
#include "team_test_support.hpp"
#include "teams/team_run_rows.hpp"

namespace brindlemoor::team_commands::test {
namespace {

using nlohmann::json;

json update_request(const json& team, std::string workspace = "w") {
  json request = create_request(team["name"].get<std::string>(), std::move(workspace));
  request["id"] = team["id"];
  return request;
}

class TeamUpdateRemoveTest : public TeamCommandsTest {
 protected:
  void insert_run(const std::string& team_id, std::string_view status) {
    execute(
        "INSERT INTO team_runs (id, team_id, workspace_id, prompt, status, team_snapshot_json, created_at, "
        "updated_at) VALUES ('r', ?, 'w', 'Go', ?, ?, 'c', 'u') "
        "ON CONFLICT (id) DO UPDATE SET status = excluded.status",
        team_id, status, teams::test::frozen_team_json);
  }
};

TEST_F(TeamUpdateRemoveTest, AnUpdateReplacesTheDefinitionAndMayMoveTheTeam) {
  const json team = create(create_request());
  json request = update_request(team, "w2");
  request["name"] = " Renamed ";
  request["members"][1]["model"] = "gpt-5";
  const json snapshot = fixture.answer("phase_seven_update_team", request);
  ASSERT_EQ(snapshot["teams"].size(), 1u);
  const json& updated = snapshot["teams"][0];
  EXPECT_EQ(updated["id"], team["id"]);
  EXPECT_EQ(updated["name"], "Renamed");
  EXPECT_EQ(updated["workspaceId"], "w2");
  EXPECT_EQ(updated["createdAt"], team["createdAt"]);
  EXPECT_GE(updated["updatedAt"].get<std::string>(), team["updatedAt"].get<std::string>());
  EXPECT_EQ(updated["members"][1]["model"], "gpt-5");

  std::string upper = team["id"].get<std::string>();
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  request["id"] = upper;
  EXPECT_EQ(fixture.failure("phase_seven_update_team", request), record_not_found);
  request["id"] = "{" + team["id"].get<std::string>() + "}";
  EXPECT_EQ(fixture.failure("phase_seven_update_team", request), record_not_found);
  request["id"] = "abc";
  EXPECT_EQ(fixture.failure("phase_seven_update_team", request), invalid_request);
  request["id"] = team["id"];
  request["members"][1]["agent"] = "gemini";
  EXPECT_EQ(fixture.failure("phase_seven_update_team", request), invalid_request);
  EXPECT_EQ(texts("SELECT name FROM teams"), std::vector<std::string>{"Renamed"});
}

TEST_F(TeamUpdateRemoveTest, AStoredTeamThatDoesNotReadFailsEveryUpdate) {
  const json team = create(create_request());
  const json other = create(create_request("Other"));
  execute("UPDATE teams SET definition_json = '{\"members\":[]}' WHERE id = ?", other["id"].get<std::string>());
  EXPECT_EQ(fixture.failure("phase_seven_update_team", update_request(team)),
            (json{{"code", "STORAGE_FAILED"}, {"message", "Persistent agent state could not be updated."}}));
}

TEST_F(TeamUpdateRemoveTest, TeamsAreListedByNameWhicheverCameFirst) {
  for (const auto& names : {std::vector<std::string>{"Beta", "alpha"}, std::vector<std::string>{"alpha", "Beta"}}) {
    sql("DELETE FROM teams");
    for (const auto& name : names) create(create_request(name));
    const json teams = fixture.answer("phase_seven_create_team", create_request("gamma"))["teams"];
    ASSERT_EQ(teams.size(), 3u);
    EXPECT_EQ(teams[0]["name"], "alpha");
    EXPECT_EQ(teams[1]["name"], "Beta");
    EXPECT_EQ(teams[2]["name"], "gamma");
  }
}

TEST_F(TeamUpdateRemoveTest, ATeamIsRemovedOnlyOnceNoneOfItsRunsIsUnfinished) {
  const json team = create(create_request());
  const std::string id = team["id"];
  execute(
      "INSERT INTO team_board_items (id, team_id, title, column_name, labels_json, source) "
      "VALUES ('i', ?, 'Fix', 'ready', '[]', 'brindlemoor')",
      id);
  const json request{{"teamId", id}};
  for (const char* status : {"planning", "executing", "blocked", "awaiting-review"}) {
    insert_run(id, status);
    EXPECT_EQ(fixture.failure("phase_seven_remove_team", request), invalid_request) << status;
  }
  EXPECT_EQ(texts("SELECT id FROM teams"), std::vector<std::string>{id});

  insert_run(id, "completed");
  const json snapshot = fixture.answer("phase_seven_remove_team", request);
  EXPECT_TRUE(snapshot["teams"].empty());
  EXPECT_TRUE(texts("SELECT id FROM teams").empty());
  EXPECT_TRUE(texts("SELECT id FROM team_board_items").empty());
  EXPECT_EQ(texts("SELECT id FROM team_runs"), std::vector<std::string>{"r"});

  EXPECT_EQ(fixture.failure("phase_seven_remove_team", request), record_not_found);
  EXPECT_EQ(fixture.failure("phase_seven_remove_team", json{{"teamId", support::new_uuid_text()}}),
            record_not_found);
  EXPECT_EQ(fixture.failure("phase_seven_remove_team", json{{"teamId", "abc"}}), invalid_request);
  EXPECT_EQ(fixture.failure("phase_seven_remove_team", json::array({"abc"})), invalid_request);
}

}  // namespace
}  // namespace brindlemoor::team_commands::test
