#include "terminals/agent_sessions/claude_ownership.hpp"

#include "fixtures/temp_dir.hpp"
#include "platform/process_test_support.hpp"
#include "terminal_test_support.hpp"

#include <gtest/gtest.h>

#include <fstream>

#include <nlohmann/json.hpp>

namespace brindlemoor::terminals {
namespace {

using testing::TempDir;

const std::string mcp_config =
    R"({"mcpServers":{"brindlemoor_browser":{"env":{"BRINDLEMOOR_BROWSER_STATE_FILE":"/data/state.json",)"
    R"("BRINDLEMOOR_BROWSER_SESSION":"browser-1"}}}})";

TerminalLaunchRequest claude_request(std::vector<std::string> args, std::optional<std::string> session) {
  auto request = testing::shell_request(std::move(args));
  request.kind = "claude";
  request.program = "/opt/tools/Claude.EXE";
  request.agent_session_id = std::move(session);
  request.environment["CLAUDE_CONFIG_DIR"] = "/home/me/.claude-work";
  return request;
}

TEST(ClaudeOwnership, RecordsOnlyAClaudeProgramThatOwnsSomething) {
  const auto owned = build_claude_shutdown_ownership(claude_request({}, "session-1"));
  ASSERT_TRUE(owned.has_value());
  EXPECT_EQ(owned->config_directory, "/home/me/.claude-work");
  EXPECT_FALSE(owned->browser.has_value());

  EXPECT_FALSE(build_claude_shutdown_ownership(claude_request({}, std::nullopt)).has_value());
  auto through_shell = claude_request({}, "session-1");
  through_shell.program = "/bin/sh";
  EXPECT_FALSE(build_claude_shutdown_ownership(through_shell).has_value());
  auto relative = claude_request({}, "session-1");
  relative.environment["CLAUDE_CONFIG_DIR"] = "relative";
  EXPECT_FALSE(build_claude_shutdown_ownership(relative).has_value());
}

TEST(ClaudeOwnership, FindsTheBrowserSessionOfTheFirstUsableMcpConfig) {
  const auto owned = build_claude_shutdown_ownership(
      claude_request({"--mcp-config", "{not json", "--verbose", "--mcp-config", mcp_config, "--mcp-config",
                      R"({"mcpServers":{"brindlemoor_browser":{"env":{"BRINDLEMOOR_BROWSER_STATE_FILE":"/x",)"
                      R"("BRINDLEMOOR_BROWSER_SESSION":"later"}}}})"},
                     std::nullopt));
  ASSERT_TRUE(owned.has_value());
  EXPECT_EQ(owned->browser, (OwnedBrowserSession{"/data/state.json", "browser-1"}));
  EXPECT_FALSE(owned->session.has_value());

  std::string text;
  ASSERT_TRUE(write_claude_shutdown_ownership_json(*owned, text).has_value());
  EXPECT_EQ(text, R"({"program":"/opt/tools/Claude.EXE","config_directory":"/home/me/.claude-work","session":null,)"
                  R"("browser":{"state_file":"/data/state.json","session":"browser-1"}})");
  EXPECT_FALSE(find_browser_session_in_mcp_config(nlohmann::json::array({"--mcp-config"})).has_value());
}

TEST(ClaudeOwnership, ReadsTheBrowserSessionOfAnAttachedJob) {
  TempDir config;
  std::filesystem::create_directories(config.path() / "jobs" / "0a1B2c3D");
  std::ofstream(config.path() / "jobs" / "0a1B2c3D" / "state.json")
      << nlohmann::json{{"respawnFlags", {"--mcp-config", mcp_config}}}.dump();
  struct Case {
    std::string job;
    bool found;
  };
  for (const auto& [job, found] : std::vector<Case>{{"0a1B2c3D", true}, {"0a1B2c3", false}, {"0a1B2c3G", false}}) {
    auto request = claude_request({"attach", job}, std::nullopt);
    request.environment["CLAUDE_CONFIG_DIR"] = config.path().string();
    EXPECT_EQ(build_claude_shutdown_ownership(request).has_value(), found) << job;
  }
}

TEST(ClaudeOwnership, ReadsSharedFilesUpToFourMebibytes) {
  TempDir folder;
  const auto write_json_of_size = [&](const std::string& name, std::size_t size) {
    std::ofstream(folder.path() / name) << '"' << std::string(size - 2, 'x') << '"';
    return folder.path() / name;
  };
  EXPECT_TRUE(read_file_with_full_sharing(write_json_of_size("exact.json", 4'194'304)).has_value());
  EXPECT_FALSE(read_file_with_full_sharing(write_json_of_size("over.json", 4'194'305)).has_value());
  EXPECT_FALSE(read_file_with_full_sharing(folder.path() / "missing.json").has_value());
}

}  // namespace
}  // namespace brindlemoor::terminals
