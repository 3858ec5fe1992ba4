#include "terminals/sessions/live_terminal_source.hpp"

#include "fixtures/temp_dir.hpp"
#include "terminal_test_support.hpp"
#include "terminals/sessions/terminal_start.hpp"
#include "workspaces/snapshot/desktop_snapshot.hpp"
#include "workspaces/workspace_test_support.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

namespace brindlemoor::terminals {
namespace {

using nlohmann::json;

const json* find_by_id(const std::vector<json>& values, const std::string& id) {
  for (const auto& value : values) {
    if (value.value("id", "") == id) return &value;
  }
  return nullptr;
}

class LiveTerminalSnapshot : public ::testing::Test {
 protected:
  void TearDown() override { shutdown_all_terminals(*registry); }

  testing::TempDir data;
  std::shared_ptr<core::ApplicationState> state = workspaces::test::open_state(data);
  std::shared_ptr<TerminalRegistry> registry = std::make_shared<TerminalRegistry>();
};

TEST_F(LiveTerminalSnapshot, ListsTheRunningTerminalsAndTheirWorkspaces) {
  state->terminals = registry;
  state->live_terminals = make_live_terminal_source(registry);
  const auto workspace_terminal = testing::shell_request({"-c", "read line"}, "workspace-1");
  const auto global_terminal = testing::shell_request({"-c", "read line"}, std::string(global_terminal_key));
  ASSERT_TRUE(start_terminal_session(registry, workspace_terminal));
  ASSERT_TRUE(start_terminal_session(registry, global_terminal));

  const auto snapshot = workspaces::load_desktop_snapshot(*state, std::nullopt);
  ASSERT_TRUE(snapshot) << snapshot.error().code;
  ASSERT_EQ(snapshot->terminals.size(), 2U);
  const json* listed = find_by_id(snapshot->terminals, workspace_terminal.terminal_id);
  ASSERT_NE(listed, nullptr);
  EXPECT_EQ((*listed)["workspaceId"], "workspace-1");
  EXPECT_EQ((*listed)["kind"], "custom");
  EXPECT_EQ((*listed)["name"], "Shell");
  EXPECT_TRUE((*listed)["pid"].is_number_unsigned());
  EXPECT_EQ((*listed)["output"], "");
  EXPECT_NE(find_by_id(snapshot->terminals, global_terminal.terminal_id), nullptr);

  // The global terminal runs, but belongs to no workspace.
  EXPECT_EQ(snapshot->running_workspace_ids, std::vector<std::string>{"workspace-1"});
  const auto& resources = snapshot->resources["terminals"];
  ASSERT_EQ(resources.size(), 2U);
  for (const auto& entry : resources) {
    EXPECT_NE(entry["status"], "exited");
    EXPECT_EQ(entry["pid"], find_by_id(snapshot->terminals, entry["id"])->at("pid"));
  }
}

}  // namespace
}  // namespace brindlemoor::terminals
