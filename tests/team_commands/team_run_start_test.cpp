#include <gtest/gtest.h>

#include <string>
#include <thread>

#include <nlohmann/json.hpp>

#include "team_test_support.hpp"

namespace brindlemoor::team_commands::test {
namespace {

using nlohmann::json;

class TeamRunStartTest : public TeamCommandsTest {
 protected:
  TeamRunStartTest() { team_id = create(create_request())["id"].get<std::string>(); }

  ~TeamRunStartTest() override {
    // The planning thread holds the state's handles; it ends once its
    // orchestrator fails to launch in a workspace that is no repository.
    while (state->running_team_runs->size() != 0) std::this_thread::yield();
  }

  static json request(const std::string& prompt, const std::string& team) {
    return json{{"prompt", prompt}, {"teamId", team}, {"workspaceId", "w"}};
  }
  json start(const std::string& prompt, const std::string& team) {
    return fixture.answer("phase_seven_start_team_run", request(prompt, team));
  }
  json refuse(const std::string& prompt, const std::string& team) {
    return fixture.failure("phase_seven_start_team_run", request(prompt, team));
  }
  std::size_t stored_runs() { return texts("SELECT id FROM team_runs").size(); }

  std::string team_id;
};

TEST_F(TeamRunStartTest, RefusalsStoreNothing) {
  execute(
      "INSERT INTO teams (id, workspace_id, name, definition_json, created_at, updated_at) "
      "SELECT ?, 'w2', 'Beta', definition_json, created_at, updated_at FROM teams WHERE id = ?",
      std::string("7d444840-9dc0-11d1-b245-5ffdce74fad2"), team_id);
  const struct {
    const char* what;
    std::string prompt;
    std::string team;
    json expected;
  } cases[] = {
      {"a prompt of two characters", "  ab  ", team_id, invalid_request},
      {"a team id that is no UUID", "Build it.", "Alpha", invalid_request},
      {"the team id in braces", "Build it.", "{" + team_id + "}", record_not_found},
      {"a team of another workspace", "Build it.", "7d444840-9dc0-11d1-b245-5ffdce74fad2", record_not_found},
  };
  for (const auto& c : cases) EXPECT_EQ(refuse(c.prompt, c.team), c.expected) << c.what;

  execute(
      "UPDATE teams SET definition_json = json_set(definition_json, '$.members[1].enabled', json('false')) "
      "WHERE id = ?",
      team_id);
  EXPECT_EQ(refuse("Build it.", team_id), invalid_request) << "a team that no longer passes its rules";
  EXPECT_EQ(stored_runs(), 0U);
  EXPECT_TRUE(texts("SELECT type FROM events WHERE type LIKE 'team.%'").empty());
}

TEST_F(TeamRunStartTest, AStartStoresTheRunWithItsTeamFrozenAndAnswersAtOnce) {
  const json snapshot = start("  Add a login page.\n", team_id);
  ASSERT_TRUE(snapshot.contains("teamRuns")) << snapshot;
  ASSERT_EQ(snapshot["teamRuns"].size(), 1U);
  const json& run = snapshot["teamRuns"][0];
  EXPECT_EQ(run["prompt"], "Add a login page.");
  EXPECT_EQ(run["plan"], nullptr);
  EXPECT_EQ(run["workItems"], json::array());
  EXPECT_EQ(run["revisionRound"], 0);
  EXPECT_EQ(run["teamId"], team_id);
  EXPECT_EQ(run["team"]["name"], "Alpha");

  const std::string run_id = run["id"].get<std::string>();
  const json payload{
      {"prompt", "Add a login page."}, {"status", "planning"}, {"teamId", team_id}, {"teamRunId", run_id}};
  EXPECT_EQ(texts("SELECT payload_json FROM events WHERE type = 'team.run.started'"),
            std::vector<std::string>{payload.dump()});

  json renamed = create_request("Renamed");
  renamed["id"] = team_id;
  fixture.answer("phase_seven_update_team", renamed);
  EXPECT_EQ(texts("SELECT json_extract(team_snapshot_json, '$.name') FROM team_runs"),
            std::vector<std::string>{"Alpha"});
}

}  // namespace
}  // namespace brindlemoor::team_commands::test
