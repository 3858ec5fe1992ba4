#include "runs/task_plugins.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/process_test_support.hpp"
#include "run_test_support.hpp"
#include "platform/credentials/open_credential_vault.hpp"
#include "storage/credentials.hpp"

namespace brindlemoor::runs {
namespace {

class TaskPluginsTest : public test::RunStoreTest {
 protected:
  void connection(std::string_view id, std::string_view name, int connected, int enabled, std::string_view policy) {
    execute(
        "INSERT INTO plugin_connections (id, plugin_id, name, transport, configuration_json, connected, enabled, "
        "tool_policy, created_at, updated_at) VALUES (?, 'tool', ?, 'stdio', '{\"command\":\"tool\"}', ?, ?, ?, "
        "'2024-05-01T00:00:00Z', '2024-05-01T00:00:00Z')",
        id, name, connected, enabled, policy);
  }
  void bind(std::string_view target_kind, std::string_view target_id, std::string_view id, int enabled = 1) {
    execute(
        "INSERT INTO capability_bindings (id, capability_kind, capability_id, target_kind, target_id, mode, enabled, "
        "created_at) VALUES (?, 'plugin', ?, ?, ?, 'explicit', ?, '2024-05-01T00:00:00Z')",
        std::string(target_kind) + std::string(id), id, target_kind, target_id, enabled);
  }
  void select(std::string_view target_kind, std::string_view target_id) {
    execute("INSERT INTO capability_selections (target_kind, target_id, updated_at) VALUES (?, ?, "
            "'2024-05-01T00:00:00Z')",
            target_kind, target_id);
  }
  std::vector<std::string> selected(std::string_view target_kind, std::string_view target_id) {
    auto connections = selected_plugin_connections(db(), target_kind, target_id);
    EXPECT_TRUE(connections);
    std::vector<std::string> ids;
    for (const auto& found : connections.value_or(std::vector<agents::PluginConnection>{})) ids.push_back(found.id);
    return ids;
  }
};

TEST_F(TaskPluginsTest, OnlyUsableConnectionsBoundToAChosenTargetAreGiven) {
  connection("ask", "b ask", 1, 1, "ask");
  connection("allow", "a allow", 1, 1, "allow");
  connection("deny", "c deny", 1, 1, "deny");
  connection("offline", "d offline", 0, 1, "ask");
  connection("disabled", "e disabled", 1, 0, "ask");
  connection("unbound", "f unbound", 1, 1, "ask");
  connection("switched-off", "g switched off", 1, 1, "ask");
  for (const auto* id : {"ask", "allow", "deny", "offline", "disabled"}) bind("task", "t1", id);
  bind("task", "t1", "switched-off", 0);
  bind("thread", "t2", "unbound");

  // Bindings alone expose nothing: the target's choice must have been saved.
  EXPECT_TRUE(selected("task", "t1").empty());
  select("task", "t1");
  EXPECT_EQ(selected("task", "t1"), (std::vector<std::string>{"allow", "ask"}));
  EXPECT_TRUE(selected("Task", "t1").empty());
  EXPECT_TRUE(selected("thread", "t1").empty());

  const auto found = selected_plugin_connections(db(), "task", "t1");
  ASSERT_TRUE(found && found->size() == 2U);
  EXPECT_EQ((*found)[1].configuration_json, R"({"command":"tool"})");
  EXPECT_EQ((*found)[1].transport, "stdio");
  EXPECT_EQ((*found)[1].tool_policy, "ask");
  EXPECT_TRUE((*found)[1].connected && (*found)[1].enabled);
}

TEST_F(TaskPluginsTest, ChecksReadBearerCredentialsAndEndpointsAndKnowNoConnectorYet) {
  const testing::ScopedEnvironment store("BRINDLEMOOR_CREDENTIAL_STORE", "file");
  const std::string id = "0f8fad5b-d9cb-469f-a165-70867728950e";
  auto vault = platform::open_credential_vault(dir.path());
  ASSERT_TRUE(vault);
  ASSERT_TRUE(storage::write_credential_string(**vault, id, "token-1"));

  const auto checks = plugin_connection_checks(dir.path());
  EXPECT_EQ(checks.bearer_credential(id), "token-1");
  EXPECT_EQ(checks.bearer_credential("1b4e28ba-2fa1-41d2-883f-0016d3cca427"), std::nullopt);
  EXPECT_EQ(checks.remote_endpoint("https://MCP.example.com"), "https://mcp.example.com/");
  EXPECT_EQ(checks.remote_endpoint("ftp://mcp.example.com"), std::nullopt);
  EXPECT_FALSE(checks.youtube_ready);
  EXPECT_FALSE(checks.gmail_ready);
  EXPECT_FALSE(checks.remote_oauth_connected);
}

}  // namespace
}  // namespace brindlemoor::runs
