#include "terminals/workspace/workspace_start.hpp"

#include "platform/process_test_support.hpp"
#include "saved_terminals_test_support.hpp"
#include "terminals/sessions/transcripts.hpp"

#include <gtest/gtest.h>

#include <algorithm>

namespace brindlemoor::terminals {
namespace {

using nlohmann::json;
using testing::saved_terminal;
using testing::terminal_tab;

// A program that says which start of it this is, and waits.
constexpr const char* announcing_program = "printf 'run %s\\r\\n' \"$$\"; read line";

class WorkspaceStart : public testing::SavedTerminals {
 protected:
  void SetUp() override {
    SavedTerminals::SetUp();
    program("pi", announcing_program);
    program("goose", announcing_program);
  }

  testing::Reply start(const std::string& workspace) {
    return call("phase_six_start_workspace", {{"workspaceId", workspace}});
  }

  std::optional<std::uint32_t> pid_of(const std::string& id) {
    auto snapshot = snapshot_terminal_session(*registry, id);
    return snapshot ? snapshot->pid : std::nullopt;
  }

  std::string first = support::new_uuid_text();
  std::string second = support::new_uuid_text();
  std::string third = support::new_uuid_text();
  std::string tab = support::new_uuid_text();
  std::string other_tab = support::new_uuid_text();
};

TEST_F(WorkspaceStart, StartsEveryEntryOfEveryTerminalTabAndAgainContinuesTheirOutput) {
  const auto workspace = add_workspace(
      json::array({terminal_tab(tab, {saved_terminal(first, "pi", "Pi"), saved_terminal(second, "goose", "Goose")}),
                   terminal_tab(other_tab, {saved_terminal(third, "pi", "Pi 2")})}));
  auto reply = start(workspace);
  ASSERT_TRUE(reply.answer.ok) << reply.answer.json;
  EXPECT_EQ(reply.answer.json.rfind(R"({"event":null,"resources":)", 0), 0U) << reply.answer.json;
  EXPECT_EQ(reply.value()["workspace"]["id"], workspace);

  auto ids = terminal_ids_of(workspace);
  std::ranges::sort(ids);
  std::vector<std::string> expected{first, second, third};
  std::ranges::sort(expected);
  EXPECT_EQ(ids, expected);
  const auto started = snapshot_terminal_session(*registry, third);
  ASSERT_TRUE(started);
  EXPECT_EQ(started->tab_id, other_tab);
  EXPECT_EQ(started->name, "Pi 2");
  EXPECT_EQ(started->profile_id, "pi");

  const auto before = wait_for_text(first, "run ");
  const auto old_pid = pid_of(first);
  ASSERT_TRUE(start(workspace).answer.ok);
  EXPECT_NE(pid_of(first), old_pid);
  // Pi shows its earlier output again when it starts without resuming.
  const auto after = wait_for_text(first, "run ");
  EXPECT_EQ(after.rfind(before, 0), 0U) << after;
}

// A stopped terminal of a started workspace keeps its output, but its
// program is reaped and its descriptors closed at the stop, not at the
// workspace's next start.
TEST_F(WorkspaceStart, AStoppedTerminalOfTheWorkspaceHoldsNoProcessOrDescriptor) {
  const auto workspace = add_workspace(json::array({terminal_tab(tab, {saved_terminal(first, "pi", "Pi")})}));
  const auto held_before = testing::HeldProcessResources::now();
  ASSERT_TRUE(start(workspace).answer.ok);
  wait_for_text(first, "run ");
  ASSERT_NE(testing::HeldProcessResources::now(), held_before);

  const auto reply = call("phase_six_stop_terminal", {{"terminalId", first}});
  ASSERT_TRUE(reply.answer.ok) << reply.answer.json;
  EXPECT_EQ(snapshot_terminal_session(*registry, first)->status, TerminalStatus::exited);
  EXPECT_EQ(testing::HeldProcessResources::now(), held_before);
}

TEST_F(WorkspaceStart, AWorkspaceWithoutSavedTerminalsStopsItsRunningOnes) {
  const auto workspace = add_workspace(json::array({terminal_tab(tab, {saved_terminal(first, "pi", "Pi")})}));
  ASSERT_TRUE(start(workspace).answer.ok);
  wait_for_text(first, "run ");

  set_tabs(workspace, json::array({terminal_tab(tab, json::array())}));
  auto reply = start(workspace);
  ASSERT_TRUE(reply.answer.ok) << reply.answer.json;
  EXPECT_TRUE(terminal_ids_of(workspace).empty());
  const auto transcript = load_terminal_transcript(*state->database, workspace, first);
  ASSERT_TRUE(transcript);
  EXPECT_NE(transcript->output.find("run "), std::string::npos);
}

TEST_F(WorkspaceStart, WorkspaceIdsAreCheckedBeforeTheWorkspaceIsLoaded) {
  const auto hidden = add_workspace(json::array(), false);
  const struct {
    std::string id;
    json answer;
  } cases[] = {
      {"", testing::invalid_request},
      {std::string(160, 'w'), testing::not_found},
      {std::string(161, 'w'), testing::invalid_request},
      {hidden, testing::not_found},
  };
  for (const auto& c : cases) {
    auto reply = start(c.id);
    EXPECT_FALSE(reply.answer.ok) << c.id.size();
    EXPECT_EQ(reply.value(), c.answer) << c.id.size();
  }
}

TEST_F(WorkspaceStart, AnEntryThatCannotBePreparedLeavesTheRunningTerminalsAlone) {
  const auto workspace = add_workspace(
      json::array({terminal_tab(tab, {saved_terminal(first, "pi", "Pi"), saved_terminal(second, "goose", "Goose")})}));
  ASSERT_TRUE(start(workspace).answer.ok);
  const auto first_pid = pid_of(first);
  const auto second_pid = pid_of(second);

  // No Amp program is installed.
  set_tabs(workspace,
           json::array({terminal_tab(tab, {saved_terminal(first, "pi", "Pi"), saved_terminal(second, "goose", "Goose"),
                                           saved_terminal(third, "amp", "Amp")})}));
  EXPECT_EQ(start(workspace).value()["code"], "TERMINAL_OPERATION_FAILED");
  EXPECT_EQ(pid_of(first), first_pid);
  EXPECT_EQ(pid_of(second), second_pid);
  EXPECT_FALSE(snapshot_terminal_session(*registry, third));
}

TEST_F(WorkspaceStart, ALaunchThatFailsToStartLeavesNoTerminalOfTheWorkspaceRunning) {
  const auto workspace = add_workspace(json::array({terminal_tab(tab, {saved_terminal(first, "pi", "Pi")})}));
  const auto elsewhere = add_workspace(json::array({terminal_tab(other_tab, {saved_terminal(third, "pi", "Pi")})}));
  ASSERT_TRUE(start(workspace).answer.ok);
  ASSERT_TRUE(start(elsewhere).answer.ok);

  // A terminal id that is no UUID passes preparation and is refused by the start.
  set_tabs(workspace, json::array({terminal_tab(
                          tab, {saved_terminal(first, "pi", "Pi"), saved_terminal("not-a-uuid", "pi", "Pi 2")})}));
  EXPECT_EQ(start(workspace).value(), testing::invalid_request);
  EXPECT_TRUE(terminal_ids_of(workspace).empty());
  EXPECT_EQ(terminal_ids_of(elsewhere), std::vector<std::string>{third});
}

}  // namespace
}  // namespace brindlemoor::terminals
