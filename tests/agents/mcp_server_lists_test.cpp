#include "agents/mcp/mcp_server_lists.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "agent_test_support.hpp"

namespace brindlemoor::agents {
namespace {

using nlohmann::json;

std::vector<PluginMcpServer> servers() {
  auto local = testing::local_server("zeta-local", "/bin/tool", {"--serve"}, true);
  local.bearer_token_env_var = "BRINDLEMOOR_MCP_BEARER_ZETA";
  local.bearer_token = "secret";
  auto remote = testing::remote_server("alpha-remote", "https://mcp.example/api");
  remote.bearer_token = "remote-secret";
  return {local, remote, testing::local_server("no-command", std::nullopt)};
}

TEST(McpServerListsTest, CodexTableKeyedByNameInAscendingOrder) {
  EXPECT_EQ(build_codex_mcp_server_entries(servers()).dump(),
            R"({"alpha-remote":{"url":"https://mcp.example/api"},)"
            R"("no-command":{"args":[],"command":null},)"
            R"("zeta-local":{"args":["--serve"],"bearer_token_env_var":"BRINDLEMOOR_MCP_BEARER_ZETA",)"
            R"("command":"/bin/tool","default_tools_approval_mode":"approve"}})");
  EXPECT_EQ(build_codex_mcp_server_entries({}), json::object());
}

TEST(McpServerListsTest, AcpListInServerOrder) {
  const auto list = build_acp_mcp_servers_json(servers());
  ASSERT_EQ(list.size(), 3U);
  EXPECT_EQ(list[0], (json{{"name", "zeta-local"}, {"command", "/bin/tool"}, {"args", {"--serve"}}, {"env", json::array()}}));
  EXPECT_EQ(list[1], (json{{"type", "http"},
                           {"name", "alpha-remote"},
                           {"url", "https://mcp.example/api"},
                           {"headers", {{{"name", "Authorization"}, {"value", "Bearer remote-secret"}}}}}));
  EXPECT_EQ(list[2]["command"], nullptr);
}

}  // namespace
}  // namespace brindlemoor::agents
