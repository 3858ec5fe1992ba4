#include "agents/mcp/workspace_mcp_files.hpp"

#include "agents/agent_test_support.hpp"
#include "agents/mcp/pi_browser_extension.hpp"
#include "fixtures/temp_dir.hpp"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

namespace brindlemoor::agents {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using testing::local_server;
using testing::read_text;
using testing::remote_server;
using testing::write_text;

class WorkspaceMcpFilesTest : public ::testing::Test {
 protected:
  McpServerEntry entry() const { return testing::test_entry(dir_.path()); }

  testing::TempDir dir_;
};

TEST_F(WorkspaceMcpFilesTest, EachFileKindWritesItsFileAndRestoresTheFolder) {
  const std::pair<AgentKind, std::string_view> cases[] = {
      {AgentKind::Cline, ".cline/mcp.json"},   {AgentKind::Cursor, ".cursor/mcp.json"},
      {AgentKind::Droid, ".factory/mcp.json"}, {AgentKind::Antigravity, ".agents/mcp_config.json"},
      {AgentKind::Omp, ".omp/mcp.json"},       {AgentKind::Gemini, ".gemini/settings.json"},
      {AgentKind::CommandCode, ".mcp.json"},   {AgentKind::GrokBuild, ".grok/config.toml"},
  };
  for (const auto& [kind, file] : cases) {
    {
      auto written = write_agent_mcp_config_files(kind, entry());
      ASSERT_TRUE(written) << file;
      EXPECT_TRUE(written->guard.holds_files());
      EXPECT_TRUE(fs::exists(dir_ / std::string(file))) << file;
    }
    EXPECT_TRUE(fs::is_empty(dir_.path())) << file;
  }
  for (const auto kind : {AgentKind::Codex, AgentKind::Copilot, AgentKind::Aider, AgentKind::DeepseekHarness}) {
    EXPECT_FALSE(write_agent_mcp_config_files(kind, entry())) << agent_kind_id(kind);
  }
  auto bad = entry();
  bad.browser_session = "x";
  EXPECT_FALSE(write_agent_mcp_config_files(AgentKind::Cline, bad));
  EXPECT_TRUE(fs::is_empty(dir_.path()));
}

TEST_F(WorkspaceMcpFilesTest, TheUsersServersAndMembersStayAndComeBackByteForByte) {
  const std::string before = R"({"other": 1, "mcpServers": {"mine": {"command": "x"}, "web": 0}})";
  write_text(dir_ / ".mcp.json", before);
  auto with_plugins = entry();
  with_plugins.plugin_servers = {remote_server("web", "https://x.example", "MY_TOKEN")};
  {
    auto written = write_agent_mcp_config_files(AgentKind::CommandCode, with_plugins);
    ASSERT_TRUE(written);
    EXPECT_TRUE(written->arguments.empty());
    const auto text = read_text(dir_ / ".mcp.json");
    const json expected{
        {"mcpServers",
         {{"brindlemoor_browser",
           {{"args", {"--brindlemoor-browser-mcp"}}, {"command", "/opt/brindlemoor/brindlemoor"}}},
          {"mine", {{"command", "x"}}},
          {"web",
           {{"headers", {{"Authorization", "Bearer ${MY_TOKEN}"}}}, {"type", "http"}, {"url", "https://x.example"}}}}},
        {"other", 1}};
    EXPECT_EQ(text, expected.dump(2));
  }
  EXPECT_EQ(read_text(dir_ / ".mcp.json"), before);
}

TEST_F(WorkspaceMcpFilesTest, ContentThatCannotBeMergedFailsWithoutWriting) {
  for (const std::string content : {"", "[]", "{nope", "\"text\""}) {
    write_text(dir_ / ".gemini" / "settings.json", content);
    EXPECT_FALSE(write_agent_mcp_config_files(AgentKind::Gemini, entry())) << content;
    EXPECT_EQ(read_text(dir_ / ".gemini" / "settings.json"), content);
  }
}

TEST_F(WorkspaceMcpFilesTest, GeminiNamesServersInHyphenForm) {
  auto with_plugin = entry();
  with_plugin.plugin_servers = {local_server("my_server", "tool")};
  const auto written = write_agent_mcp_config_files(AgentKind::Gemini, with_plugin);
  ASSERT_TRUE(written);
  EXPECT_EQ(written->arguments,
            (std::vector<std::string>{"--allowed-mcp-server-names", "brindlemoor-browser,my-server"}));
  const auto document = json::parse(*read_text(dir_ / ".gemini" / "settings.json"));
  EXPECT_TRUE(document.at("mcpServers").contains("my-server"));
  EXPECT_TRUE(document.at("mcpServers").contains("brindlemoor-browser"));
}

TEST_F(WorkspaceMcpFilesTest, CursorApprovesMcpsOnlyWhenEveryServerApproves) {
  const std::pair<std::vector<PluginMcpServer>, bool> cases[] = {
      {{}, true},
      {{local_server("a", "a", {}, true)}, true},
      {{local_server("a", "a", {}, true), local_server("b", "b", {}, false)}, false},
  };
  for (const auto& [servers, approve] : cases) {
    auto with_servers = entry();
    with_servers.plugin_servers = servers;
    const auto written = write_agent_mcp_config_files(AgentKind::Cursor, with_servers);
    ASSERT_TRUE(written);
    EXPECT_EQ(written->arguments, approve ? std::vector<std::string>{"--approve-mcps"} : std::vector<std::string>{});
  }
}

TEST_F(WorkspaceMcpFilesTest, GrokAppendsTablesAfterTheUsersTextOnce) {
  auto with_plugins = entry();
  with_plugins.plugin_servers = {local_server("tool", "t", {"--x"}), remote_server("web", "https://w", "VAR"),
                                 local_server("present", "p")};
  write_text(dir_ / ".grok" / "config.toml", "model = \"m\"\n[mcp_servers.present]\ncommand = \"p\"");
  {
    const auto written = write_agent_mcp_config_files(AgentKind::GrokBuild, with_plugins);
    ASSERT_TRUE(written);
    EXPECT_EQ(read_text(dir_ / ".grok" / "config.toml"),
              "model = \"m\"\n[mcp_servers.present]\ncommand = \"p\"\n"
              "\n[mcp_servers.brindlemoor_browser]\ncommand = \"/opt/brindlemoor/brindlemoor\"\n"
              "args = [\"--brindlemoor-browser-mcp\"]\nenabled = true\nstartup_timeout_sec = 30\n"
              "\n[mcp_servers.tool]\ncommand = \"t\"\nargs = [\"--x\"]\nenabled = true\n"
              "\n[mcp_servers.web]\nurl = \"https://w\"\nenabled = true\nbearer_token_env_var = \"VAR\"\n");
  }

  const std::string ours =
      "[mcp_servers.brindlemoor_browser]\nargs = [\"--brindlemoor-browser-mcp\"]\n[other]\nx = 1\n";
  write_text(dir_ / ".grok" / "config.toml", ours);
  {
    const auto written = write_agent_mcp_config_files(AgentKind::GrokBuild, entry());
    ASSERT_TRUE(written);
    EXPECT_EQ(read_text(dir_ / ".grok" / "config.toml"), ours);
  }
  const std::string foreign =
      "[mcp_servers.brindlemoor_browser]\ncommand = \"else\"\n[other]\nx = \"--brindlemoor-browser-mcp\"\n";
  write_text(dir_ / ".grok" / "config.toml", foreign);
  EXPECT_FALSE(write_agent_mcp_config_files(AgentKind::GrokBuild, entry()));
  write_text(dir_ / ".grok" / "config.toml", "bad = \"\xff\"\n");
  EXPECT_FALSE(write_agent_mcp_config_files(AgentKind::GrokBuild, entry()));
}

TEST_F(WorkspaceMcpFilesTest, PiModulesAreSharedPerSessionAndRemovedWithTheirFolder) {
  const fs::path module = fs::canonical(dir_.path()) / pi_browser_module_relative_path(testing::test_session);
  {
    auto first = write_agent_mcp_config_files(AgentKind::Pi, entry());
    auto second = write_agent_mcp_config_files(AgentKind::Pi, entry());
    ASSERT_TRUE(first);
    ASSERT_TRUE(second);
    EXPECT_TRUE(first->guard == second->guard);
    EXPECT_EQ(first->arguments, (std::vector<std::string>{"--extension", module.string()}));
    const auto text = read_text(module);
    ASSERT_TRUE(text);
    EXPECT_TRUE(text->starts_with("// Embedded by the native launcher. No npm dependencies or shell interpolation.\n"));
    EXPECT_EQ(text->find("BRINDLEMOOR_CONFIGURATION"), std::string::npos);
    EXPECT_NE(text->find(R"("instructions":"Brindlemoor preview tools are available)"), std::string::npos);
  }
  EXPECT_FALSE(fs::exists(module.parent_path()));
  EXPECT_TRUE(fs::is_directory(dir_ / ".brindlemoor"));
}

}  // namespace
}  // namespace brindlemoor::agents
