#include "capabilities/store/capability_snapshot.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <map>
#include <string>
#include <vector>

#include "capabilities/commands.hpp"
#include "capabilities/store/capability_store.hpp"
#include "capabilities/store/routine_store.hpp"
#include "fixtures/command_fixture.hpp"
#include "platform/credentials/open_credential_vault.hpp"
#include "platform/process_test_support.hpp"
#include "storage/secrets/credentials.hpp"
#include "storage/tables/runtime_meta.hpp"
#include "workspaces/workspace_test_support.hpp"

namespace brindlemoor::capabilities {
namespace {

using nlohmann::json;

constexpr std::string_view bearer_id = "0f8fad5b-d9cb-469f-a165-70867728950e";
constexpr std::string_view other_id = "1b4e28ba-2fa1-41d2-883f-0016d3cca427";

class CapabilitySnapshotTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fixture.manage(state);
    register_capabilities_commands(fixture.table());
  }

  storage::DatabaseHandle& db() { return *state->database; }
  void sql(std::string_view text) { workspaces::test::run_sql(db(), text); }

  json snapshot() {
    const auto reply = fixture.call("phase_twelve_snapshot");
    EXPECT_TRUE(reply.answer.ok) << reply.value().dump();
    return reply.value();
  }

  // The reported health of each connection, by name.
  std::map<std::string, std::string> healths() {
    std::map<std::string, std::string> found;
    const json answer = snapshot();
    for (const auto& plugin : answer["plugins"]) found[plugin["name"]] = plugin["health"];
    return found;
  }

  void connection(std::string_view id, std::string_view name, std::string_view plugin_id, std::string_view transport,
                  json configuration, bool connected = true, bool enabled = true) {
    PluginConnection c{.id = std::string(id),
                       .plugin_id = std::string(plugin_id),
                       .name = std::string(name),
                       .transport = std::string(transport),
                       .configuration = std::move(configuration),
                       .connected = connected,
                       .enabled = enabled,
                       .health = "connected",
                       .tool_policy = "ask",
                       .created_at = "2026-01-01T00:00:00+00:00",
                       .updated_at = "2026-01-01T00:00:00+00:00"};
    ASSERT_TRUE(upsert_plugin_connection(db(), c));
  }

  testing::TempDir dir;
  testing::ScopedEnvironment store{"BRINDLEMOOR_CREDENTIAL_STORE", "file"};
  std::shared_ptr<core::ApplicationState> state = workspaces::test::open_state(dir);
  testing::CommandFixture fixture;
};

TEST_F(CapabilitySnapshotTest, AFreshDataFolderAnswersSevenEmptyMembers) {
  const auto reply = fixture.call("phase_twelve_snapshot");
  ASSERT_TRUE(reply.answer.ok);
  EXPECT_EQ(reply.answer.json,
            R"({"plugins":[],"skills":[],"bindings":[],"selections":[],"routines":[],"routineRuns":[],)"
            R"("backgroundRunnerEnabled":false})");
  for (const auto* stored : {"True", "1", "true "}) {
    ASSERT_TRUE(storage::write_runtime_meta(db(), storage::meta_keys::background_runner_enabled, stored));
    EXPECT_EQ(snapshot()["backgroundRunnerEnabled"], false) << stored;
  }
  ASSERT_TRUE(storage::write_runtime_meta(db(), storage::meta_keys::background_runner_enabled, "true"));
  EXPECT_EQ(snapshot()["backgroundRunnerEnabled"], true);
}

TEST_F(CapabilitySnapshotTest, HealthTellsTheTruthAboutMissingSecretsAndSignIns) {
  connection(bearer_id, "bearer", "remote", "http", {{"authMode", "bearer"}, {"url", "https://mcp.example.com/"}});
  connection(other_id, "own oauth", "remote", "http", {{"authMode", "brindlemoor-oauth"}});
  connection("2c4a230c-5085-4924-a3e1-25fb4fc5965b", "agent oauth", "remote", "http", {{"authMode", "oauth"}});
  connection("3d8d2f4b-9f1e-4c47-8b2a-4f7c0e6a1d52", "youtube stdio", "youtube", "stdio", json::object());
  connection("4e9e3a5c-a02f-4d58-9c3b-5a8d1f7b2e63", "plain", "tool", "stdio", {{"command", "tool"}});
  EXPECT_EQ(healths(), (std::map<std::string, std::string>{{"agent oauth", "connected"},
                                                           {"bearer", "error"},
                                                           {"own oauth", "error"},
                                                           {"plain", "connected"},
                                                           {"youtube stdio", "error"}}));

  auto vault = platform::open_credential_vault(dir.path());
  ASSERT_TRUE(vault);
  ASSERT_TRUE(storage::write_credential_string(**vault, bearer_id, "secret"));
  EXPECT_EQ(healths()["bearer"], "connected");
  // The secret itself never reaches the front end.
  EXPECT_EQ(snapshot().dump().find("secret"), std::string::npos);
}

TEST_F(CapabilitySnapshotTest, AYoutubeConnectionKeepsItsHealthWhileItsChannelPackAndCredentialHold) {
  const json ready{{"channelId", "UCabcdefghijklmn"}, {"permissionPack", "analytics"}};
  connection(bearer_id, "youtube", "youtube", "builtin", ready);
  connection(other_id, "disabled", "youtube", "builtin", ready, true, false);
  connection("2c4a230c-5085-4924-a3e1-25fb4fc5965b", "short channel", "youtube", "builtin",
             {{"channelId", "UCabcdefghijklm"}, {"permissionPack", "analytics"}});
  auto vault = platform::open_credential_vault(dir.path());
  ASSERT_TRUE(vault);
  for (const auto id : {bearer_id, other_id, std::string_view("2c4a230c-5085-4924-a3e1-25fb4fc5965b")}) {
    ASSERT_TRUE(storage::write_credential_string(**vault, id, R"({"client_id":"c","refresh_token":"r","scopes":[]})"));
  }
  EXPECT_EQ(healths(), (std::map<std::string, std::string>{
                           {"disabled", "connected"}, {"short channel", "error"}, {"youtube", "connected"}}));
  ASSERT_TRUE(storage::delete_stored_credential(**vault, bearer_id));
  EXPECT_EQ(healths()["youtube"], "error");
}

TEST_F(CapabilitySnapshotTest, RecordsAnswerEveryMemberInOrderWithAbsentValuesAsNull) {
  sql("INSERT INTO workspaces (id, path, name, branch, head_commit, last_opened_at) "
      "VALUES ('w', '/w', 'w', 'main', 'No commits', 'c')");
  sql("INSERT INTO routines (id, name, prompt, workspace_id, agent, schedule_kind, schedule_value, timezone, "
      "created_at, updated_at) VALUES ('r1', 'Nightly', 'go', 'w', 'codex', 'daily', '09:00', 'UTC', 'c', 'u')");
  sql("INSERT INTO skills (id, slug, name, created_at, updated_at) VALUES ('s1', 'one', 'One', 'c', 'u'), "
      "('s2', 'two', 'Two', 'c', 'u')");
  sql("INSERT INTO capability_bindings (id, capability_kind, capability_id, target_kind, target_id, enabled, "
      "created_at) VALUES ('b1', 'skill', 's1', 'routine', 'r1', 1, '1'), ('b2', 'skill', 's2', 'routine', 'r1', 0, "
      "'2')");
  sql("INSERT INTO routine_runs (id, routine_id, scheduled_at, status, trigger_reason, snapshot_json, created_at) "
      "VALUES ('run', 'r1', 's', 'completed', 'manual', 'not json', 'c')");
  const json answer = snapshot();

  const json& routine = answer["routines"][0];
  std::vector<std::string> keys;
  const auto in_order = nlohmann::ordered_json::parse(fixture.call("phase_twelve_snapshot").answer.json);
  for (const auto& [key, value] : in_order["routines"][0].items()) keys.push_back(key);
  EXPECT_EQ(keys, (std::vector<std::string>{"id",
                                            "name",
                                            "prompt",
                                            "workspaceId",
                                            "agent",
                                            "model",
                                            "effort",
                                            "executionMode",
                                            "threadFolderId",
                                            "scheduleKind",
                                            "scheduleValue",
                                            "timezone",
                                            "permissionMode",
                                            "overlapPolicy",
                                            "catchupPolicy",
                                            "enabled",
                                            "nextFireAt",
                                            "lastFireAt",
                                            "consecutiveFailures",
                                            "skillIds",
                                            "pluginIds",
                                            "createdAt",
                                            "updatedAt"}));
  for (const auto* absent : {"model", "effort", "threadFolderId", "nextFireAt", "lastFireAt"}) {
    EXPECT_TRUE(routine[absent].is_null()) << absent;
  }
  EXPECT_EQ(routine["skillIds"], json({"s1"}));
  EXPECT_EQ(answer["skills"][0]["assignmentCount"], 1);
  EXPECT_EQ(answer["skills"][1]["assignmentCount"], 0);
  EXPECT_EQ(answer["skills"][0]["version"], 0);
  EXPECT_EQ(answer["bindings"].size(), 2U);
  EXPECT_EQ(answer["bindings"][1]["enabled"], false);
  const json& run = answer["routineRuns"][0];
  EXPECT_EQ(run["snapshot"], json::object());
  EXPECT_TRUE(run["taskId"].is_null() && run["terminalId"].is_null() && run["threadId"].is_null() &&
              run["error"].is_null());
}

TEST_F(CapabilitySnapshotTest, AnUnreadableRowFailsTheSnapshotWithAPlainSentence) {
  sql("INSERT INTO skills (id, slug, name, enabled, created_at, updated_at) VALUES ('s', 's', 's', 'yes', 'c', "
      "'u')");
  const auto reply = fixture.call("phase_twelve_snapshot");
  EXPECT_FALSE(reply.answer.ok);
  EXPECT_EQ(reply.value(), json("storage is unavailable"));
}

}  // namespace
}  // namespace brindlemoor::capabilities
