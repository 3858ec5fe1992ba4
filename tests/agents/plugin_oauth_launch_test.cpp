#include "agents/launch/plugin_oauth_launch.hpp"

#include "agent_test_support.hpp"
#include "fixtures/temp_dir.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

namespace brindlemoor::agents {
namespace {

using nlohmann::json;

constexpr std::string_view url = "https://mcp.example.com/v1?x=\"1\"";

PluginConnection oauth_connection(json configuration = {{"authMode", "oauth"}, {"url", url}}) {
  return PluginConnection{.id = "c0ffee00-0000-4000-8000-000000000001",
                          .plugin_id = "Linear",
                          .transport = "http",
                          .configuration_json = configuration.dump(),
                          .connected = true,
                          .enabled = true,
                          .tool_policy = "ask"};
}

class PluginOauthLaunch : public ::testing::Test {
 protected:
  std::string name = plugin_mcp_server_name(oauth_connection());
  testing::TempDir folder;
};

TEST_F(PluginOauthLaunch, RefusesWhatIsNoRemoteOauthPluginAndWritesNothing) {
  auto with = [](auto change) {
    auto connection = oauth_connection();
    change(connection);
    return connection;
  };
  const struct {
    const char* what;
    AgentKind kind;
    PluginConnection connection;
  } cases[] = {
      {"copilot", AgentKind::Copilot, oauth_connection()},
      {"goose", AgentKind::Goose, oauth_connection()},
      {"bearer", AgentKind::Gemini, oauth_connection({{"authMode", "bearer"}, {"url", url}})},
      {"own oauth", AgentKind::Cursor, oauth_connection({{"authMode", "brindlemoor-oauth"}, {"url", url}})},
      {"plain http elsewhere", AgentKind::Gemini,
       oauth_connection({{"authMode", "oauth"}, {"url", "http://example.com/"}})},
      {"user information", AgentKind::Cursor,
       oauth_connection({{"authMode", "oauth"}, {"url", "http://localhost:@example.com/"}})},
      {"no url", AgentKind::Codex, oauth_connection({{"authMode", "oauth"}})},
      {"line feed", AgentKind::Codex, oauth_connection({{"authMode", "oauth"}, {"url", "https://a.example/\n"}})},
      {"not an object", AgentKind::Codex, with([](PluginConnection& c) { c.configuration_json = "[]"; })},
      {"stdio", AgentKind::Codex, with([](PluginConnection& c) { c.transport = "stdio"; })},
      {"disconnected", AgentKind::Gemini, with([](PluginConnection& c) { c.connected = false; })},
      {"disabled", AgentKind::Cursor, with([](PluginConnection& c) { c.enabled = false; })},
  };
  for (const auto& c : cases) {
    const auto launch = build_plugin_oauth_launch(c.kind, c.connection, folder.path());
    ASSERT_FALSE(launch) << c.what;
    EXPECT_EQ(launch.error(), McpConfigError::invalid);
  }
  EXPECT_TRUE(std::filesystem::is_empty(folder.path()));
  EXPECT_TRUE(build_plugin_oauth_launch(AgentKind::Codex,
                                        oauth_connection({{"authMode", "oauth"}, {"url", "http://127.0.0.1:8123/mcp"}}),
                                        folder.path()));
}

TEST_F(PluginOauthLaunch, CodexClaudeAndOpencodeTakeTheServerOnTheirCommandLineOrEnvironment) {
  const auto codex = build_plugin_oauth_launch(AgentKind::Codex, oauth_connection(), folder.path());
  ASSERT_TRUE(codex);
  EXPECT_EQ(codex->args,
            (std::vector<std::string>{"-c", "mcp_servers." + name + R"(.url="https://mcp.example.com/v1?x=\"1\"")",
                                      "mcp", "login", name}));
  EXPECT_EQ(codex->server_name, name);
  EXPECT_EQ(codex->message,
            "Complete the provider sign-in in your browser. Codex stores this MCP authorization for future Codex "
            "terminals.");
  EXPECT_TRUE(codex->environment.empty());
  EXPECT_FALSE(codex->guard);

  const auto claude = build_plugin_oauth_launch(AgentKind::Claude, oauth_connection(), folder.path());
  ASSERT_TRUE(claude);
  ASSERT_EQ(claude->args.size(), 2U);
  EXPECT_EQ(claude->args[0], "--mcp-config");
  EXPECT_EQ(claude->args[1], json({{"mcpServers", {{name, {{"type", "http"}, {"url", url}}}}}}).dump());
  EXPECT_EQ(claude->message, "In Claude Code, run /mcp, select " + name +
                                 ", and choose Authenticate. Complete the provider sign-in in your browser.");

  const auto opencode = build_plugin_oauth_launch(AgentKind::Opencode, oauth_connection(), folder.path());
  ASSERT_TRUE(opencode);
  EXPECT_EQ(opencode->args, (std::vector<std::string>{"mcp", "auth", name}));
  ASSERT_EQ(opencode->environment.size(), 1U);
  const auto content = json::parse(opencode->environment.at("OPENCODE_CONFIG_CONTENT"));
  EXPECT_EQ(content.size(), 1U);
  EXPECT_EQ(content["mcp"].size(), 1U);
  EXPECT_EQ(content["mcp"][name]["url"], url);
  EXPECT_TRUE(std::filesystem::is_empty(folder.path()));
}

TEST_F(PluginOauthLaunch, GeminiMergesIntoItsSettingsAndTheReleasePutsThemBack) {
  const auto settings = folder.path() / ".gemini" / "settings.json";
  const std::string before = R"({"theme": "dark", "mcpServers": {"mine": {"command": "x"}}})";
  testing::write_text(settings, before);

  auto gemini = build_plugin_oauth_launch(AgentKind::Gemini, oauth_connection(), folder.path());
  ASSERT_TRUE(gemini);
  EXPECT_EQ(gemini->args, (std::vector<std::string>{"--allowed-mcp-server-names", name}));
  EXPECT_EQ(gemini->message,
            "In Gemini CLI, run /mcp auth " + name + ", then complete the provider sign-in in your browser.");
  ASSERT_TRUE(gemini->guard && gemini->guard->holds_files());
  const auto written = testing::read_text(settings);
  EXPECT_EQ(json::parse(*written),
            json::parse(R"({"theme": "dark", "mcpServers": {"mine": {"command": "x"}, ")" + name +
                        R"(": {"type": "http", "url": "https://mcp.example.com/v1?x=\"1\""}}})"));
  EXPECT_NE(written->find("\n  \"mcpServers\""), std::string::npos) << *written;

  gemini->guard->release();
  EXPECT_EQ(testing::read_text(settings), before);
}

TEST_F(PluginOauthLaunch, CursorReplacesAServerListThatIsNoObjectAndRemovesItsNewFolderAfterwards) {
  const auto config = folder.path() / ".cursor" / "mcp.json";
  testing::write_text(config, R"({"mcpServers": [1, 2], "other": true})");
  auto cursor = build_plugin_oauth_launch(AgentKind::Cursor, oauth_connection(), folder.path());
  ASSERT_TRUE(cursor);
  EXPECT_EQ(cursor->args, (std::vector<std::string>{"mcp", "login", name}));
  EXPECT_EQ(json::parse(*testing::read_text(config)),
            (json{{"mcpServers", {{name, {{"type", "http"}, {"url", url}}}}}, {"other", true}}));
  cursor.value().guard->release();

  std::filesystem::remove_all(folder.path() / ".cursor");
  auto fresh = write_plugin_oauth_config_file(folder.path(), ".cursor/mcp.json",
                                              testing::remote_server("s", "https://a.example/"));
  ASSERT_TRUE(fresh);
  EXPECT_TRUE(std::filesystem::exists(config));
  fresh->release();
  EXPECT_FALSE(std::filesystem::exists(folder.path() / ".cursor"));
}

TEST_F(PluginOauthLaunch, AFileThatIsNoJsonObjectIsLeftAlone) {
  for (const std::string& content : std::vector<std::string>{"", "not json", "[1]", std::string(40'000, ' ') + "{}"}) {
    const auto settings = folder.path() / ".gemini" / "settings.json";
    testing::write_text(settings, content);
    EXPECT_FALSE(build_plugin_oauth_launch(AgentKind::Gemini, oauth_connection(), folder.path())) << content.size();
    EXPECT_EQ(testing::read_text(settings), content);
  }
  EXPECT_FALSE(
      write_plugin_oauth_config_file(folder.path(), "../escape.json", testing::remote_server("s", "https://a/")));
}

}  // namespace
}  // namespace brindlemoor::agents
