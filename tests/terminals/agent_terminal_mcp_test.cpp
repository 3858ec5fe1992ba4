#include "terminals/launch/agent_terminal_launch.hpp"

#include "agents/mcp/mcp_config_arguments.hpp"
#include "fixtures/temp_dir.hpp"
#include "platform/process_test_support.hpp"
#include "support/random/uuid.hpp"
#include "terminal_test_support.hpp"
#include "terminals/launch/agent_launch_traits.hpp"
#include "terminals/launch/assigned_skills.hpp"
#include "terminals/sessions/terminal_registry.hpp"
#include "terminals/sessions/terminal_start.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <ranges>
#include <sstream>

#include <nlohmann/json.hpp>

namespace brindlemoor::terminals {
namespace {

using testing::ScopedEnvironment;
using testing::TempDir;
using Kind = TerminalProfileKind;
using Args = std::vector<std::string>;

constexpr std::string_view browser_session = "0f8fad5b-d9cb-469f-a165-70867728950e";

std::optional<std::string> read_file(const std::filesystem::path& path) {
  std::ifstream file(path, std::ios::binary);
  if (!file) return std::nullopt;
  std::stringstream text;
  text << file.rdbuf();
  return text.str();
}

std::optional<std::string> developer_instructions(const Args& args) {
  std::optional<std::string> found;
  for (const auto& argument : args) {
    if (!argument.starts_with("developer_instructions=")) continue;
    if (found) ADD_FAILURE() << "more than one developer_instructions argument";
    found = nlohmann::json::parse(argument.substr(23)).get<std::string>();
  }
  return found;
}

// Every agent program as a do-nothing script on PATH, and a workspace folder
// the agents' configuration files are written into.
class AgentTerminalMcp : public ::testing::Test {
 protected:
  void SetUp() override { testing::write_idle_agent_programs(programs.path()); }

  agents::McpServerEntry entry() const {
    auto made = agents::make_mcp_server_entry("/opt/brindlemoor/brindlemoor", data.path() / "browser-broker.json",
                                              std::string(browser_session), workspace.path());
    EXPECT_TRUE(made);
    return made ? *made : agents::McpServerEntry{};
  }

  AgentTerminalLaunch launch(Kind kind, bool with_servers = true) const {
    AgentTerminalLaunch input;
    input.terminal_id = support::new_uuid_text();
    input.workspace_id = "workspace";
    input.tab_id = support::new_uuid_text();
    input.name = "Terminal";
    input.terminal_kind = kind;
    input.profile_id = std::string(profile_kind_id(kind));
    input.working_folder = workspace.path();
    input.capabilities_root = data.path();
    if (with_servers) input.mcp_server = entry();
    return input;
  }

  TerminalLaunchRequest built(AgentTerminalLaunch input) const {
    auto request = build_agent_terminal_launch(std::move(input));
    EXPECT_TRUE(request) << (request ? "" : request.error().code);
    return request ? std::move(*request) : TerminalLaunchRequest{};
  }

  TempDir programs;
  TempDir workspace;
  TempDir data;
  ScopedEnvironment path{"PATH", programs.path().string() + ":/usr/bin:/bin"};
};

TEST(TerminalAgentKind, OnlyAgentsWithAnAdapterConfigureServers) {
  for (const auto kind : {Kind::powershell, Kind::cmd, Kind::git_bash, Kind::custom, Kind::aider, Kind::deepseek}) {
    EXPECT_FALSE(terminal_agent_kind(kind)) << profile_kind_id(kind);
  }
  EXPECT_EQ(terminal_agent_kind(Kind::claude), agents::AgentKind::Claude);
  EXPECT_EQ(terminal_agent_kind(Kind::command_code), agents::AgentKind::CommandCode);
}

TEST_F(AgentTerminalMcp, EveryAgentGetsTheServersInItsOwnForm) {
  for (const auto kind :
       {Kind::codex, Kind::claude, Kind::opencode, Kind::kilo, Kind::copilot, Kind::goose, Kind::amp, Kind::cline,
        Kind::cursor, Kind::droid, Kind::grok, Kind::antigravity, Kind::omp, Kind::command_code, Kind::pi}) {
    const auto kind_id = profile_kind_id(kind);
    const auto request = built(launch(kind));
    const auto plain = built(launch(kind, false));
    EXPECT_EQ(request.environment.at("BRINDLEMOOR_BROWSER_SESSION"), browser_session) << kind_id;
    EXPECT_FALSE(plain.environment.contains("BRINDLEMOOR_BROWSER_SESSION")) << kind_id;
    // The terminal's own variables are never given up for the servers'.
    EXPECT_EQ(request.environment.at("TERM"), "xterm-256color") << kind_id;
    const bool files = agents::mcp_delivery(*terminal_agent_kind(kind)) == agents::McpDelivery::configuration_files;
    EXPECT_EQ(request.config_guard != nullptr, files) << kind_id;
    EXPECT_EQ(plain.config_guard, nullptr) << kind_id;
    // The browser server reaches the agent through its arguments, its variables or its file.
    const auto names_server = [](const std::string& text) { return text.contains(agents::browser_mcp_option); };
    const bool in_line = std::ranges::any_of(request.args, names_server) ||
                         std::ranges::any_of(request.environment | std::views::values, names_server);
    EXPECT_TRUE(in_line || files) << kind_id;
    EXPECT_TRUE(validate_terminal_launch_request(request)) << kind_id;
  }
}

TEST_F(AgentTerminalMcp, ClaudeGetsItsServersAsOneJsonArgument) {
  const auto request = built(launch(Kind::claude));
  const auto flag = std::ranges::find(request.args, "--mcp-config");
  ASSERT_NE(flag, request.args.end());
  ASSERT_NE(flag + 1, request.args.end());
  const auto config = nlohmann::json::parse(*(flag + 1));
  const auto& env = config.at("mcpServers").at("brindlemoor_browser").at("env");
  EXPECT_EQ(env.at("BRINDLEMOOR_BROWSER_SESSION"), browser_session);
  EXPECT_EQ(env.at("BRINDLEMOOR_BROWSER_STATE_FILE"), (data.path() / "browser-broker.json").string());
}

TEST_F(AgentTerminalMcp, ShellsAreLeftWithoutServers) {
  for (const auto kind : {Kind::cmd, Kind::git_bash, Kind::powershell}) {
    const auto request = built(launch(kind));
    EXPECT_EQ(request.args, built(launch(kind, false)).args) << profile_kind_id(kind);
    EXPECT_FALSE(request.environment.contains("BRINDLEMOOR_BROWSER_SESSION")) << profile_kind_id(kind);
    EXPECT_EQ(request.config_guard, nullptr);
  }
}

TEST_F(AgentTerminalMcp, AWrittenFileIsPutBackWhenTheLastHolderLetsGo) {
  const auto cline_file = workspace.path() / ".cline" / "mcp.json";
  const auto cursor_file = workspace.path() / ".cursor" / "mcp.json";
  std::filesystem::create_directories(cursor_file.parent_path());
  std::ofstream(cursor_file, std::ios::binary) << R"({"mcpServers":{"mine":{"command":"x"}}})";
  const auto users_own = read_file(cursor_file);

  std::optional<TerminalLaunchRequest> cline = built(launch(Kind::cline));
  std::optional<TerminalLaunchRequest> cursor = built(launch(Kind::cursor));
  ASSERT_TRUE(read_file(cline_file));
  EXPECT_NE(read_file(cline_file)->find("brindlemoor_browser"), std::string::npos);
  EXPECT_NE(read_file(cursor_file)->find("brindlemoor_browser"), std::string::npos);
  EXPECT_NE(read_file(cursor_file)->find("\"mine\""), std::string::npos);

  // A copy of the request (the running session's) keeps the files in place.
  auto session_copy = *cline;
  cline.reset();
  EXPECT_TRUE(std::filesystem::exists(cline_file));
  session_copy = TerminalLaunchRequest{};
  EXPECT_FALSE(std::filesystem::exists(cline_file));

  cursor.reset();
  EXPECT_EQ(read_file(cursor_file), users_own);
}

TEST_F(AgentTerminalMcp, AnEndedOrStoppedTerminalPutsItsFilesBack) {
  const auto cline_file = workspace.path() / ".cline" / "mcp.json";
  const auto registry = std::make_shared<TerminalRegistry>();

  auto ending = built(launch(Kind::cline));
  const auto ending_id = ending.terminal_id;
  ASSERT_TRUE(start_terminal_session(registry, std::move(ending)));
  ASSERT_TRUE(testing::wait_until_exited(*registry, ending_id));
  EXPECT_FALSE(std::filesystem::exists(cline_file));

  testing::write_script(programs.path() / "cline", "sleep 30");
  auto running = built(launch(Kind::cline));
  const auto running_id = running.terminal_id;
  ASSERT_TRUE(start_terminal_session(registry, std::move(running)));
  EXPECT_TRUE(std::filesystem::exists(cline_file));
  ASSERT_TRUE(stop_terminal_session(*registry, running_id));
  EXPECT_FALSE(std::filesystem::exists(cline_file));
  shutdown_all_terminals(*registry);
}

TEST_F(AgentTerminalMcp, ALaunchFailingAfterTheFilesWereWrittenPutsThemBack) {
  auto over = launch(Kind::cline);
  over.context.assigned_skills_text = std::string(max_command_line_skills_bytes + 1, 's');
  const auto refused = build_agent_terminal_launch(std::move(over));
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().code, "INVALID_TERMINAL_REQUEST");
  EXPECT_FALSE(std::filesystem::exists(workspace.path() / ".cline" / "mcp.json"));
}

TEST_F(AgentTerminalMcp, AnUnusableEntryFailsTheLaunchAndWritesNothing) {
  struct Case {
    const char* what;
    void (*spoil)(agents::McpServerEntry&);
  };
  const Case cases[] = {
      {"session is no uuid", [](agents::McpServerEntry& e) { e.browser_session = "terminal-1"; }},
      {"relative root", [](agents::McpServerEntry& e) { e.root = "workspace"; }},
      {"program path climbs", [](agents::McpServerEntry& e) { e.program_path = "/opt/../bin/brindlemoor"; }},
  };
  for (const auto& c : cases) {
    for (const auto kind : {Kind::claude, Kind::goose, Kind::cline, Kind::codex}) {
      auto input = launch(kind);
      c.spoil(*input.mcp_server);
      const auto refused = build_agent_terminal_launch(std::move(input));
      ASSERT_FALSE(refused) << c.what << " " << profile_kind_id(kind);
      EXPECT_EQ(refused.error().code, "TERMINAL_OPERATION_FAILED");
      EXPECT_EQ(refused.error().message, "The terminal operation could not be completed.");
    }
  }
  EXPECT_TRUE(std::filesystem::is_empty(workspace.path()));
}

TEST_F(AgentTerminalMcp, CodexIsToldAboutThePreviewToolsOnce) {
  EXPECT_FALSE(developer_instructions(built(launch(Kind::codex, false)).args));

  const auto served = built(launch(Kind::codex));
  ASSERT_GE(served.args.size(), 2U);
  EXPECT_EQ(served.args[0], "-c");
  const auto alone = developer_instructions(served.args);
  ASSERT_TRUE(alone);
  EXPECT_TRUE(alone->starts_with("Brindlemoor preview tools are available from the brindlemoor_browser MCP server."));

  auto skilled = launch(Kind::codex);
  skilled.context.assigned_skills_text = "# Skills";
  EXPECT_EQ(developer_instructions(built(std::move(skilled)).args), "# Skills\n\n" + *alone);
}

TEST(CodexPreviewToolsNote, JoinsOnlyTheLastReadableInstructions) {
  Args none;
  add_codex_preview_tools_note(none);
  ASSERT_EQ(none.size(), 2U);
  const std::string note_option = none[1];
  const std::string note = nlohmann::json::parse(note_option.substr(23)).get<std::string>();

  struct Case {
    const char* what;
    Args args;
    Args expected;
  };
  const Case cases[] = {
      {"the last one is joined",
       {"developer_instructions=\"a\"", "-c", "developer_instructions=\"b\""},
       {"developer_instructions=\"a\"", "-c", "developer_instructions=" + nlohmann::json("b\n\n" + note).dump()}},
      {"an unreadable last one stops the search",
       {"developer_instructions=\"a\"", "developer_instructions=plain"},
       {"-c", note_option, "developer_instructions=\"a\"", "developer_instructions=plain"}},
      {"after the command interpreter prefix",
       {"/d", "/s", "/c", "codex.cmd", "x"},
       {"/d", "/s", "/c", "codex.cmd", "-c", note_option, "x"}},
  };
  for (const auto& c : cases) {
    auto args = c.args;
    add_codex_preview_tools_note(args);
    EXPECT_EQ(args, c.expected) << c.what;
  }
}

}  // namespace
}  // namespace brindlemoor::terminals
