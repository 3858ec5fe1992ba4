#include "agents/mcp/plugin_mcp_servers.hpp"

#include "agents/agent_test_support.hpp"
#include "support/encoding/sha256.hpp"

#include <map>

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

namespace brindlemoor::agents {
namespace {

constexpr std::string_view program = "/opt/brindlemoor/brindlemoor";

PluginConnection connection(std::string id, std::string plugin_id, std::string transport, std::string configuration,
                            std::string tool_policy = "ask") {
  return PluginConnection{.id = std::move(id),
                          .plugin_id = std::move(plugin_id),
                          .transport = std::move(transport),
                          .configuration_json = std::move(configuration),
                          .connected = true,
                          .enabled = true,
                          .tool_policy = std::move(tool_policy)};
}

// Every connector ready; credentials stored for the ids in `credentials`.
PluginConnectionChecks checks(std::map<std::string, std::string, std::less<>> credentials = {}) {
  return PluginConnectionChecks{.bearer_credential = [credentials](std::string_view id) -> std::optional<std::string> {
                                  const auto found = credentials.find(id);
                                  if (found == credentials.end()) return std::nullopt;
                                  return found->second;
                                },
                                .youtube_ready = [](const PluginConnection&) { return true; },
                                .gmail_ready = [](const PluginConnection&) { return true; },
                                .remote_oauth_connected = [](const PluginConnection&) { return true; },
                                .remote_endpoint = [](std::string_view url) -> std::optional<std::string> {
                                  if (!url.starts_with("https://") && !url.starts_with("wss://")) return std::nullopt;
                                  return std::string(url) + "#normalised";
                                }};
}

std::vector<PluginMcpServer> servers_of(std::vector<PluginConnection> connections, const PluginConnectionChecks& c,
                                        bool plugin_flag = false, bool full_access = false) {
  return build_agent_mcp_servers(testing::test_entry("/work/tree"), connections, plugin_flag, full_access, c)
      .plugin_servers;
}

std::optional<PluginMcpServer> server_of(PluginConnection c, const PluginConnectionChecks& hooks = checks()) {
  auto servers = servers_of({std::move(c)}, hooks);
  if (servers.empty()) return std::nullopt;
  return servers.front();
}

TEST(PluginMcpServerName, SlugOfThePluginIdAndTheStartOfTheIdDigest) {
  const std::string hash = support::sha256_hex("conn-1").substr(0, 20);
  const std::pair<std::string, std::string> cases[] = {
      {"Linear Tracker!", "brindlemoor_linear_tracker__" + hash},
      {"!!!", "brindlemoor_" + hash},
      {"", "brindlemoor_" + hash},
      {"ab \xc3\xa9 c", "brindlemoor_ab___c__" + hash},
      {std::string(40, 'X'), "brindlemoor_" + std::string(36, 'x') + "__" + hash},
      {"_v2_", "brindlemoor_v2__" + hash},
  };
  for (const auto& [plugin_id, name] : cases) {
    EXPECT_EQ(plugin_mcp_server_name(connection("conn-1", plugin_id, "stdio", "{}")), name) << plugin_id;
  }
}

TEST(BuildAgentMcpServers, UnusableConnectionsYieldNothingAndTheRestKeepTheirOrder) {
  auto disabled = connection("d", "p", "stdio", R"({"command":"tool"})");
  disabled.enabled = false;
  auto disconnected = connection("e", "p", "stdio", R"({"command":"tool"})");
  disconnected.connected = false;
  const auto servers =
      servers_of({connection("z", "zed", "stdio", R"({"command":"first"})"), disabled, disconnected,
                  connection("f", "p", "stdio", R"({"command":"tool"})", "deny"),
                  connection("g", "slack", "builtin", R"({"permissionPack":"read"})"),
                  connection("h", "p", "ftp", R"({"command":"tool"})"), connection("i", "p", "stdio", "not json"),
                  connection("a", "alpha", "stdio", R"({"command":"second"})")},
                 checks());
  ASSERT_EQ(servers.size(), 2U);
  EXPECT_EQ(servers[0].command, "first");
  EXPECT_EQ(servers[1].command, "second");
}

TEST(BuildAgentMcpServers, RemoteUrlsMustBeHttpsOrLoopbackWithAPort) {
  const std::pair<std::string, bool> cases[] = {
      {"https://mcp.example.com/sse", true},
      {"http://localhost:8080/mcp", true},
      {"http://127.0.0.1:3000", true},
      {"http://example.com:8080/mcp", false},
      {"http://localhost/mcp", false},
      {"http://localhost:@example.com/mcp", false},
      {"http://127.0.0.1:80@example.com/", false},
      {"https://example.com/" + std::string(2048 - 20, 'a'), true},
      {"https://example.com/" + std::string(2049 - 20, 'a'), false},
      {"https://example.com/\nx", false},
      {"ftp://example.com", false},
  };
  for (const auto& [url, yields] : cases) {
    const auto server = server_of(connection("r", "remote", "http", nlohmann::json{{"url", url}}.dump()));
    ASSERT_EQ(server.has_value(), yields) << url;
    if (!yields) continue;
    EXPECT_EQ(server->url, url);
    EXPECT_EQ(server->transport, "http");
    EXPECT_FALSE(server->command);
    EXPECT_TRUE(server->args.empty());
  }
}

TEST(BuildAgentMcpServers, LocalCommandsKeepOnlyUsableStringArguments) {
  const auto server =
      server_of(connection("s", "p", "stdio", R"({"command":" tool ","args":[1,"x","a\nb",null,{"k":1}]})"));
  ASSERT_TRUE(server);
  EXPECT_EQ(server->command, " tool ");
  EXPECT_EQ(server->args, std::vector<std::string>{"x"});
  EXPECT_FALSE(server_of(connection("s", "p", "stdio", R"({"command":"   "})")));
  EXPECT_FALSE(server_of(connection("s", "p", "stdio", R"({"command":"a\rb"})")));
  EXPECT_FALSE(server_of(connection("s", "p", "stdio", R"({"command":7})")));
  const auto no_args = server_of(connection("s", "p", "stdio", R"({"command":"tool","args":"x"})"));
  ASSERT_TRUE(no_args);
  EXPECT_TRUE(no_args->args.empty());
}

TEST(BuildAgentMcpServers, BearerPluginsTakeTheirTokenFromTheCredentialStore) {
  const std::string id = "a1b2c3d4-0000-4000-8000-00000000abcd";
  const auto stored = checks({{id, "secret-token"}});
  const std::string stdio = R"({"authMode":"bearer","command":"tool"})";
  EXPECT_FALSE(server_of(connection(id, "p", "stdio", stdio)));
  const auto local = server_of(connection(id, "p", "stdio", stdio), stored);
  ASSERT_TRUE(local);
  EXPECT_EQ(local->bearer_token_env_var, "BRINDLEMOOR_MCP_BEARER_A1B2C3D4_0000_4000_8000_00000000ABCD");
  EXPECT_EQ(local->bearer_token, "secret-token");

  // A remote bearer plug-in goes through the bridge, which reads the token itself.
  const auto bridge =
      server_of(connection(id, "p", "http", R"({"authMode":"bearer","url":"https://mcp.example.com/x"})"), stored);
  ASSERT_TRUE(bridge);
  EXPECT_EQ(bridge->command, program);
  EXPECT_EQ(bridge->args, (std::vector<std::string>{"--brindlemoor-remote-bearer-mcp", "--connection", id, "--endpoint",
                                                    "https://mcp.example.com/x#normalised"}));
  EXPECT_FALSE(bridge->bearer_token);
  EXPECT_FALSE(bridge->bearer_token_env_var);
  EXPECT_FALSE(server_of(connection(id, "p", "http", R"({"authMode":"bearer","url":"https://mcp.example.com/x"})")));
  EXPECT_FALSE(server_of(connection(id, "p", "http", R"({"authMode":"bearer","url":"http://x.com"})"), stored));
  EXPECT_FALSE(server_of(connection(id, "p", "builtin", R"({"authMode":"bearer","command":"tool"})"), stored));

  // An id that could not form a plain variable name is left out.
  EXPECT_FALSE(server_of(connection("a=b", "p", "stdio", stdio), checks({{"a=b", "t"}})));
}

TEST(BuildAgentMcpServers, BuiltInConnectorsRunServiceModesOfTheExecutable) {
  const auto youtube = server_of(
      connection("y1", "youtube", "builtin", R"({"channelId":"UC_abcdefghijklmn-01","permissionPack":"analytics"})"));
  ASSERT_TRUE(youtube);
  EXPECT_EQ(youtube->command, program);
  EXPECT_EQ(youtube->args,
            (std::vector<std::string>{"--brindlemoor-youtube-mcp", "--connection", "y1", "--channel",
                                      "UC_abcdefghijklmn-01", "--permission", "analytics", "--root", "/work/tree"}));
  EXPECT_FALSE(
      server_of(connection("y1", "youtube", "builtin", R"({"channelId":"short","permissionPack":"analytics"})")));
  EXPECT_FALSE(server_of(
      connection("y1", "youtube", "builtin", R"({"channelId":"UC_abcdefghijklmn-01","permissionPack":"read"})")));

  const auto gmail = server_of(connection("g1", "gmail", "builtin", R"({"permissionPack":"drafts"})"));
  ASSERT_TRUE(gmail);
  EXPECT_EQ(gmail->args,
            (std::vector<std::string>{"--brindlemoor-gmail-mcp", "--connection", "g1", "--permission", "drafts"}));
  const auto oauth = server_of(connection("o1", "remote", "http", R"({"authMode":"brindlemoor-oauth"})"));
  ASSERT_TRUE(oauth);
  EXPECT_EQ(oauth->args, (std::vector<std::string>{"--brindlemoor-remote-oauth-mcp", "--connection", "o1"}));

  // Not ready: no fall-back to a later row.
  const PluginConnectionChecks none;
  EXPECT_FALSE(server_of(connection("g1", "gmail", "builtin", R"({"permissionPack":"drafts"})"), none));
  EXPECT_FALSE(server_of(
      connection("o1", "remote", "http", R"({"authMode":"brindlemoor-oauth","url":"https://x.example"})"), none));
}

TEST(BuildAgentMcpServers, ToolsAreApprovedOnlyWithThePluginFlag) {
  const std::vector<PluginConnection> connections{connection("a", "p", "stdio", R"({"command":"a"})", "allow"),
                                                  connection("b", "p", "stdio", R"({"command":"b"})", "ask")};
  struct Case {
    bool plugin_flag;
    bool full_access;
    bool first;
    bool second;
  };
  const Case cases[] = {
      {false, false, false, false}, {false, true, false, false}, {true, false, true, false}, {true, true, true, true}};
  for (const auto& c : cases) {
    const auto servers = servers_of(connections, checks(), c.plugin_flag, c.full_access);
    ASSERT_EQ(servers.size(), 2U);
    EXPECT_EQ(servers[0].approve_tools, c.first);
    EXPECT_EQ(servers[1].approve_tools, c.second);
  }
}

}  // namespace
}  // namespace brindlemoor::agents
