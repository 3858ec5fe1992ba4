#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <thread>

#include <nlohmann/json.hpp>

#include "agent_commands/commands.hpp"
#include "fixtures/command_fixture.hpp"
#include "fixtures/fake_agents.hpp"
#include "platform/process_test_support.hpp"
#include "terminals/sessions/terminal_registry.hpp"
#include "workspaces/workspace_test_support.hpp"

namespace brindlemoor::runs {
namespace {

using nlohmann::json;

constexpr std::string_view docs_id = "0f8fad5b-d9cb-469f-a165-70867728950e";
constexpr std::string_view start_command = "phase_twelve_start_plugin_oauth";

class PluginOAuthTerminal : public ::testing::Test {
 protected:
  PluginOAuthTerminal() {
    state->terminals = registry;
    fixture.manage(state);
    agent_commands::register_agent_commands(fixture.table());
    std::ofstream(dir / "recording.json") << R"({"*": [{"stdout": "Signing in\n"}, {"readLine": true}]})";
  }
  ~PluginOAuthTerminal() override { terminals::shutdown_all_terminals(*registry); }

  void save(std::string_view mode, bool connected = true) {
    workspaces::test::run_sql(*state->database, "DELETE FROM plugin_connections");
    workspaces::test::run_sql(
        *state->database,
        "INSERT INTO plugin_connections (id, plugin_id, name, transport, configuration_json, connected, enabled, "
        "created_at, updated_at) VALUES ('" +
            std::string(docs_id) + "', 'docs', 'Docs', 'http', '" +
            json{{"authMode", mode}, {"url", "https://mcp.example.com/mcp"}}.dump() + "', " + (connected ? "1" : "0") +
            ", 1, 'c', 'c')");
  }

  std::vector<json> wait_for_starts(std::size_t count) {
    return testing::wait_for_logged_starts(dir / "log.jsonl", count);
  }

  std::vector<terminals::TerminalSnapshot> global_terminals() {
    std::vector<terminals::TerminalSnapshot> found;
    for (auto& snapshot : terminals::list_terminal_snapshots(*registry)) {
      if (snapshot.workspace_id == "global-terminal") found.push_back(std::move(snapshot));
    }
    return found;
  }

  std::filesystem::path oauth_folder() const { return dir / "data" / "plugin-oauth" / std::string(docs_id); }

  testing::TempDir dir;
  std::filesystem::path bin = dir / "bin";
  std::shared_ptr<core::ApplicationState> state = workspaces::test::open_state(dir);
  std::shared_ptr<terminals::TerminalRegistry> registry = std::make_shared<terminals::TerminalRegistry>();
  testing::CommandFixture fixture;
  testing::ScopedEnvironment path{"PATH", testing::fake_agent_search_path(bin)};
  testing::ScopedEnvironment log_file{"FAKE_AGENT_LOG", (dir / "log.jsonl").string()};
  testing::ScopedEnvironment recording{"FAKE_AGENT_RECORDING", (dir / "recording.json").string()};
};

TEST_F(PluginOAuthTerminal, CodexSignsTheDocsPluginInInTheGlobalTerminal) {
  testing::install_fake_agents(bin, {"codex", "claude"});
  // Whatever ran in the global slot gives way.
  ASSERT_TRUE(fixture
                  .call_request("phase_seven_start_agent_account_action",
                                {{"action", "login"}, {"agent", "claude"}, {"cwd", dir.path().string()}})
                  .answer.ok);
  ASSERT_EQ(wait_for_starts(1).size(), 1U);
  save("oauth");

  const auto reply = fixture.call_request(start_command, {{"id", docs_id}, {"agent", "codex"}});
  ASSERT_TRUE(reply.answer.ok) << reply.answer.json;
  EXPECT_TRUE(reply.value().contains("agents"));
  const auto started = wait_for_starts(2);
  ASSERT_EQ(started.size(), 2U);
  EXPECT_EQ(started[1]["program"], "codex");
  const auto& argv = started[1]["argv"];
  ASSERT_GE(argv.size(), 5U);
  const auto at = std::find(argv.begin(), argv.end(), json("-c"));
  ASSERT_NE(at, argv.end());
  const std::string setting = (at + 1)->get<std::string>();
  EXPECT_TRUE(setting.starts_with("mcp_servers.")) << setting;
  EXPECT_TRUE(setting.ends_with(".url=\"https://mcp.example.com/mcp\"")) << setting;
  const std::string server = setting.substr(12, setting.find(".url=") - 12);
  EXPECT_EQ(std::vector<json>(argv.end() - 3, argv.end()), (std::vector<json>{"mcp", "login", server}));
  EXPECT_EQ(started[1]["cwd"], std::filesystem::canonical(*state->data_dir / "plugin-oauth" / docs_id).string());
  EXPECT_EQ(started[1]["terminal"], (json{{"columns", 120}, {"rows", 30}}));

  const auto running = global_terminals();
  ASSERT_EQ(running.size(), 1U);
  EXPECT_EQ(running[0].name, "Codex \u00B7 Docs OAuth");
  EXPECT_TRUE(
      running[0].output.starts_with("Brindlemoor OAuth setup \u00B7 Docs \u00B7 Codex\r\nMCP server: " + server))
      << running[0].output;
}

TEST_F(PluginOAuthTerminal, RefusalsAnswerTheirSentence) {
  save("brindlemoor-oauth");
  EXPECT_EQ(fixture.failure(start_command, {{"id", docs_id}, {"agent", "codex"}}),
            json("This plugin is not configured for OAuth."));
  EXPECT_TRUE(std::filesystem::is_directory(*state->data_dir / "plugin-oauth" / docs_id));

  EXPECT_EQ(fixture.failure(start_command, {{"id", docs_id}, {"agent", "copilot"}}),
            json("This CLI does not expose a documented MCP OAuth flow that Brindlemoor can launch."));
  EXPECT_EQ(fixture.failure(start_command, {{"id", "abc"}, {"agent", "codex"}}),
            json("The plugin OAuth request is invalid."));
  EXPECT_EQ(fixture.failure(start_command, {{"id", "1b4e28ba-2fa1-41d2-883f-0016d3cca427"}, {"agent", "codex"}}),
            json("The plugin connection no longer exists."));

  // Gemini's configuration file is put back when its program is missing.
  save("oauth");
  EXPECT_EQ(fixture.failure(start_command, {{"id", docs_id}, {"agent", "gemini"}}),
            json("Gemini CLI is not installed or could not be started."));
  EXPECT_FALSE(std::filesystem::exists(*state->data_dir / "plugin-oauth" / docs_id / ".gemini" / "settings.json"));
  EXPECT_FALSE(fixture.call_request(start_command, {{"id", docs_id}, {"agent", "codex"}, {"x", 1}}).answer.ok);
  EXPECT_TRUE(global_terminals().empty());
}

}  // namespace
}  // namespace brindlemoor::runs
