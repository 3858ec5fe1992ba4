#include "capabilities/plugins/plugin_connection_checks.hpp"

#include <gtest/gtest.h>

#include <string>

#include <nlohmann/json.hpp>
#include <vector>

#include "fixtures/temp_dir.hpp"
#include "platform/credentials/open_credential_vault.hpp"
#include "platform/process_test_support.hpp"
#include "storage/secrets/credentials.hpp"

namespace brindlemoor::capabilities {
namespace {

TEST(PluginConnectionChecks, ChecksReadBearerCredentialsAndEndpointsAndKnowNoYouTubeConnectorYet) {
  const testing::TempDir dir;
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
  EXPECT_EQ(checks.remote_endpoint("https://10.0.0.5/mcp"), std::nullopt);
  EXPECT_TRUE(checks.youtube_ready);
  // A Gmail connection wants a Gmail credential that reads, not a bearer text.
  ASSERT_TRUE(checks.gmail_ready);
  EXPECT_FALSE(checks.gmail_ready({.id = id,
                                   .plugin_id = "gmail",
                                   .transport = "builtin",
                                   .configuration_json = R"({"permissionPack":"read"})",
                                   .connected = true,
                                   .enabled = true}));
  // The remote sign-in's check wants a stored OAuth credential that reads,
  // not any text in the connection's slot.
  agents::PluginConnection signed_in{.id = id,
                                     .plugin_id = "docs",
                                     .transport = "http",
                                     .configuration_json = R"({"authMode":"brindlemoor-oauth"})",
                                     .connected = true,
                                     .enabled = true};
  ASSERT_TRUE(checks.remote_oauth_connected);
  EXPECT_FALSE(checks.remote_oauth_connected(signed_in));
}

TEST(PluginConnectionChecks, ABearerBridgeIsOnlyGivenForAPublicHttpsEndpoint) {
  const testing::TempDir dir;
  const testing::ScopedEnvironment store("BRINDLEMOOR_CREDENTIAL_STORE", "file");
  const std::string id = "0f8fad5b-d9cb-469f-a165-70867728950e";
  auto vault = platform::open_credential_vault(dir.path());
  ASSERT_TRUE(vault);
  ASSERT_TRUE(storage::write_credential_string(**vault, id, "token-1"));
  auto entry = agents::make_mcp_server_entry("/usr/bin/brindlemoor", dir.path() / "browser-broker.json",
                                             "6a2f41a3-c54c-4c6a-9d3e-5c2b1f7e8d90", dir.path());
  ASSERT_TRUE(entry);

  const auto servers_for = [&](std::string_view url) {
    const agents::PluginConnection bearer{
        .id = id,
        .plugin_id = "remote",
        .transport = "http",
        .configuration_json = R"({"authMode":"bearer","url":")" + std::string(url) + R"("})",
        .connected = true,
        .enabled = true,
        .tool_policy = "ask"};
    return agents::build_agent_mcp_servers(*entry, std::vector{bearer}, false, false,
                                           plugin_connection_checks(dir.path()))
        .plugin_servers;
  };
  EXPECT_TRUE(servers_for("https://10.0.0.5/mcp").empty());
  const auto bridged = servers_for("https://mcp.example.com/mcp");
  ASSERT_EQ(bridged.size(), 1U);
  EXPECT_EQ(bridged[0].args, (std::vector<std::string>{"--brindlemoor-remote-bearer-mcp", "--connection", id,
                                                       "--endpoint", "https://mcp.example.com/mcp"}));
}

TEST(PluginConnectionChecks, AYoutubeConnectionIsReadyWithAChannelAPackAndACredentialThatReads) {
  const testing::TempDir dir;
  const testing::ScopedEnvironment store("BRINDLEMOOR_CREDENTIAL_STORE", "file");
  const std::string id = "0f8fad5b-d9cb-469f-a165-70867728950e";
  auto vault = platform::open_credential_vault(dir.path());
  ASSERT_TRUE(vault);
  ASSERT_TRUE(
      storage::write_credential_string(**vault, id, R"({"client_id":"cid","refresh_token":"r","scopes":["s"]})"));
  const auto connection = [&](std::string channel, std::string pack, bool enabled = true) {
    return agents::PluginConnection{
        .id = id,
        .plugin_id = "youtube",
        .transport = "builtin",
        .configuration_json =
            nlohmann::json{{"channelId", std::move(channel)}, {"permissionPack", std::move(pack)}}.dump(),
        .connected = true,
        .enabled = enabled,
        .tool_policy = "ask"};
  };
  const auto checks = plugin_connection_checks(dir.path());
  EXPECT_TRUE(checks.youtube_ready(connection("UCabcdefghijklmn", "analytics")));
  EXPECT_TRUE(checks.youtube_ready(connection("UCabcdefghijklmn", "analytics", false)));
  EXPECT_TRUE(checks.youtube_ready(connection(std::string(64, 'c'), "manage")));
  EXPECT_FALSE(checks.youtube_ready(connection("UCabcdefghijklm", "analytics")));
  EXPECT_FALSE(checks.youtube_ready(connection(std::string(65, 'c'), "analytics")));
  EXPECT_FALSE(checks.youtube_ready(connection("UCabcdefghijk.mn", "analytics")));
  EXPECT_FALSE(checks.youtube_ready(connection("UCabcdefghijklmn", "Upload")));
  auto disconnected = connection("UCabcdefghijklmn", "analytics");
  disconnected.connected = false;
  EXPECT_FALSE(checks.youtube_ready(disconnected));

  // A ready connection reaches the agent as the YouTube service mode.
  auto entry = agents::make_mcp_server_entry("/usr/bin/brindlemoor", dir.path() / "browser-broker.json",
                                             "6a2f41a3-c54c-4c6a-9d3e-5c2b1f7e8d90", dir.path());
  ASSERT_TRUE(entry);
  const auto servers = agents::build_agent_mcp_servers(*entry, std::vector{connection("UCabcdefghijklmn", "upload")},
                                                       false, false, checks)
                           .plugin_servers;
  ASSERT_EQ(servers.size(), 1U);
  EXPECT_EQ(servers[0].args,
            (std::vector<std::string>{"--brindlemoor-youtube-mcp", "--connection", id, "--channel", "UCabcdefghijklmn",
                                      "--permission", "upload", "--root", dir.path().string()}));

  ASSERT_TRUE(storage::delete_stored_credential(**vault, id));
  EXPECT_FALSE(checks.youtube_ready(connection("UCabcdefghijklmn", "analytics")));
}

}  // namespace
}  // namespace brindlemoor::capabilities
