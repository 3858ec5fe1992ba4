#include "terminals/agent_sessions/claude_cleanup.hpp"
#include "terminals/agent_sessions/claude_sessions.hpp"
#include "terminals/sessions/terminal_start.hpp"

#include "fixtures/temp_dir.hpp"
#include "platform/process_test_support.hpp"
#include "terminal_test_support.hpp"
#include "workspaces/workspace_test_support.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

namespace brindlemoor::terminals {
namespace {

namespace fs = std::filesystem;

std::vector<fs::path> entries(const fs::path& folder) {
  std::vector<fs::path> found;
  for (const auto& entry : fs::directory_iterator(folder)) found.push_back(entry.path());
  return found;
}

// The record a workspace's Claude terminal leaves in the run's clean-up
// folder is the one the clean-up reads back after the run.
TEST(OwnershipRecord, AClaudeTerminalOfAWorkspaceLeavesItsRecordInTheRunsCleanUpFolder) {
  testing::TempDir data;
  auto state = workspaces::test::open_state(data);
  auto registry = std::make_shared<TerminalRegistry>();
  state->terminals = registry;

  auto request = testing::shell_request({}, "workspace-1");
  request.kind = "claude";
  request.profile_id = "claude";
  request.program = (testing::fake_agent_folder() / "claude").string();
  request.agent_session_id = "1b4e28ba-2fa1-41d2-883f-0016d3cca427";
  request.environment["CLAUDE_CONFIG_DIR"] = (data / "claude-config").string();

  const auto folder = data / "terminal-cleanup-run";
  fs::create_directories(folder);
  state->terminal_cleanup_folder = std::make_shared<const fs::path>(folder);
  ASSERT_TRUE(launch_terminal_with_session_discovery(*state, request));
  shutdown_all_terminals(*registry);

  const auto records = entries(folder);
  ASSERT_EQ(records.size(), 1U);
  // Named after its terminal, so that the end of the terminal's run finds it.
  EXPECT_EQ(list_ownership_records_of(folder, request.terminal_id), records);
  const auto text = testing::read_whole_file(records[0]);
  const auto record = parse_claude_session_record(nlohmann::json::parse(text));
  ASSERT_TRUE(record) << text;
  EXPECT_EQ(record->program, request.program);
  EXPECT_EQ(record->config_directory, data / "claude-config");
  EXPECT_EQ(record->session, request.agent_session_id);
}

}  // namespace
}  // namespace brindlemoor::terminals
