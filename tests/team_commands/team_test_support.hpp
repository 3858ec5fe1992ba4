#pragma once
// A data folder with the visible workspaces "w" and "w2", the team commands
// bound as the front end calls them, and a valid team request to vary.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "fixtures/command_fixture.hpp"
#include "fixtures/temp_dir.hpp"
#include "team_commands/commands.hpp"
#include "workspaces/workspace_test_support.hpp"

namespace brindlemoor::team_commands::test {

inline const nlohmann::json invalid_request{{"code", "INVALID_ARGUMENT"}, {"message", "The agent request is invalid."}};
inline const nlohmann::json record_not_found{{"code", "NOT_FOUND"},
                                             {"message", "The requested task or agent run no longer exists."}};

inline nlohmann::json orchestrator_json() {
  return {{"agent", "claude"},      {"enabled", true},
          {"id", "6f9619ff-8b86-4d01-b42d-00c04fc964ff"},
          {"instructions", "Plan."}, {"name", "Planner"},
          {"role", "orchestrator"},  {"rolePreset", "orchestrator"},
          {"sortOrder", 0}};
}

// A Codex worker without any of its optional keys, and one the team does not know.
inline nlohmann::json worker_json() {
  return {{"agent", "codex"}, {"enabled", true},  {"id", "0f8fad5b-d9cb-469f-a165-70867728950e"},
          {"instructions", ""}, {"name", "Builder"}, {"role", "worker"},
          {"rolePreset", "backend"}, {"sortOrder", 1}, {"colour", "teal"}};
}

inline nlohmann::json policy_json() {
  return {{"autoDispatchValidPlans", false}, {"maxConcurrentWorkers", 2}, {"maxRevisionRounds", 1}, {"maxWorkItems", 5}};
}

inline nlohmann::json create_request(std::string name = "Alpha", std::string workspace = "w") {
  return {{"description", "A team."},
          {"members", {orchestrator_json(), worker_json()}},
          {"name", std::move(name)},
          {"policy", policy_json()},
          {"workspaceId", std::move(workspace)}};
}

class TeamCommandsTest : public ::testing::Test {
 protected:
  TeamCommandsTest() {
    workspaces::test::insert_workspace(db(), workspaces::test::StoredRow("w"));
    workspaces::test::insert_workspace(db(), workspaces::test::StoredRow("w2"));
    fixture.manage(state);
    register_team_commands(fixture.table());
  }

  storage::DatabaseHandle& db() { return *state->database; }
  void sql(std::string_view text) { workspaces::test::run_sql(db(), text); }

  template <class... Args>
  void execute(std::string_view text, const Args&... args) {
    workspaces::test::run_statement(db(), text, args...);
  }

  // The texts of the first column, one per row.
  template <class... Args>
  std::vector<std::string> texts(std::string_view query, const Args&... args) {
    auto locked = storage::lock_database(db());
    auto statement = locked->connection().prepare(query);
    EXPECT_TRUE(statement && statement->bind_all(args...));
    auto values = statement->texts();
    EXPECT_TRUE(values);
    return values.value_or(std::vector<std::string>{});
  }

  // The payloads of the black box's events of `type`, oldest first.
  std::vector<nlohmann::json> events_of(const std::string& type) {
    std::vector<nlohmann::json> payloads;
    for (const auto& text : texts("SELECT payload_json FROM events WHERE type = ? ORDER BY sequence", type)) {
      payloads.push_back(nlohmann::json::parse(text));
    }
    return payloads;
  }

  // Creates a team and answers its listed record.
  nlohmann::json create(const nlohmann::json& request) {
    const auto snapshot = fixture.answer("phase_seven_create_team", request);
    for (const auto& team : snapshot["teams"]) {
      if (team["name"] == request["name"].get<std::string>()) return team;
    }
    ADD_FAILURE() << "no team named " << request["name"];
    return {};
  }

  testing::TempDir dir;
  std::shared_ptr<core::ApplicationState> state = workspaces::test::open_state(dir);
  testing::CommandFixture fixture;
};

}  // namespace brindlemoor::team_commands::test
