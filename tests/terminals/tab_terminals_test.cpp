#include "terminals/workspace/tab_terminals.hpp"

#include "saved_terminals_test_support.hpp"
#include "terminals/sessions/transcripts.hpp"
#include "terminals/workspace/tab_layout_checks.hpp"
#include "workspaces/records/workspace_lookups.hpp"

#include <gtest/gtest.h>

namespace brindlemoor::terminals {
namespace {

using nlohmann::json;
using testing::saved_terminal;
using testing::terminal_tab;

class TabTerminals : public testing::SavedTerminals {
 protected:
  void SetUp() override {
    SavedTerminals::SetUp();
    program("pi", "printf 'run %s\\r\\n' \"$$\"; read line");
    program("goose", "printf 'run %s\\r\\n' \"$$\"; read line");
  }

  // Stores the tabs and reconciles the workspace's terminals with them.
  std::expected<void, ipc::CommandError> change_tabs(const std::string& workspace, const json& tabs, bool running) {
    set_tabs(workspace, tabs);
    auto summary = workspaces::load_workspace_summary(*state, workspace);
    EXPECT_TRUE(summary);
    return reconcile_workspace_tab_terminals(*state, *summary, running);
  }

  std::optional<std::uint32_t> pid_of(const std::string& id) {
    auto snapshot = snapshot_terminal_session(*registry, id);
    return snapshot ? snapshot->pid : std::nullopt;
  }

  std::string tab = support::new_uuid_text();
  std::string other_tab = support::new_uuid_text();
  std::string a = support::new_uuid_text();
  std::string b = support::new_uuid_text();
  std::string c = support::new_uuid_text();
  std::string d = support::new_uuid_text();
};

TEST_F(TabTerminals, AWorkspaceWhoseTerminalsAreNotRunningStartsAndStopsNothing) {
  const auto workspace = add_workspace(json::array({terminal_tab(tab, {saved_terminal(a, "pi", "Pi")})}));
  const auto elsewhere = add_workspace(json::array({terminal_tab(other_tab, {saved_terminal(b, "pi", "Pi")})}));
  ASSERT_TRUE(call("phase_six_start_workspace", {{"workspaceId", elsewhere}}).answer.ok);
  ASSERT_TRUE(change_tabs(workspace, json::array({terminal_tab(tab, {saved_terminal(c, "pi", "Pi")})}), false));
  EXPECT_TRUE(terminal_ids_of(workspace).empty());
  EXPECT_EQ(terminal_ids_of(elsewhere), std::vector<std::string>{b});
}

TEST_F(TabTerminals, OnlyTerminalsWhoseEntriesChangedAreStoppedRestartedOrStarted) {
  const auto workspace = add_workspace(json::array({terminal_tab(
      tab, {saved_terminal(a, "pi", "Pi"), saved_terminal(b, "goose", "Goose"), saved_terminal(c, "pi", "Pi 2")})}));
  ASSERT_TRUE(call("phase_six_start_workspace", {{"workspaceId", workspace}}).answer.ok);
  wait_for_text(b, "run ");
  // What B's start recorded, which may already hold its first line on a busy machine.
  const auto recorded_at_start = load_terminal_transcript(*state->database, workspace, b);
  const auto old_c = wait_for_text(c, "\r\n");
  const auto pid_a = pid_of(a);
  const auto pid_c = pid_of(c);

  // A renamed, B removed, C given a model, D added in a new tab.
  ASSERT_TRUE(change_tabs(workspace,
                          json::array({terminal_tab(tab, {saved_terminal(a, "pi", "Renamed"),
                                                          saved_terminal(c, "pi", "Pi 2", {{"model", "m1"}})}),
                                       terminal_tab(other_tab, {saved_terminal(d, "pi", "Pi 3")})}),
                          true));
  EXPECT_EQ(pid_of(a), pid_a);
  EXPECT_FALSE(snapshot_terminal_session(*registry, b));
  // Removing B saved nothing of it.
  const auto removed = load_terminal_transcript(*state->database, workspace, b);
  ASSERT_EQ(removed.has_value(), recorded_at_start.has_value());
  if (removed) {
    EXPECT_EQ(removed->output, recorded_at_start->output);
    EXPECT_EQ(removed->updated_at, recorded_at_start->updated_at);
  }
  const auto changed = snapshot_terminal_session(*registry, c);
  ASSERT_TRUE(changed);
  EXPECT_NE(changed->pid, pid_c);
  EXPECT_EQ(changed->model, "m1");
  EXPECT_EQ(wait_for_text(c, old_c + "run ").rfind(old_c, 0), 0U);
  const auto added = snapshot_terminal_session(*registry, d);
  ASSERT_TRUE(added);
  EXPECT_EQ(added->tab_id, other_tab);

  // Moving a terminal to another tab restarts it there.
  ASSERT_TRUE(change_tabs(
      workspace,
      json::array({terminal_tab(tab, {saved_terminal(c, "pi", "Pi 2", {{"model", "m1"}})}),
                   terminal_tab(other_tab, {saved_terminal(d, "pi", "Pi 3"), saved_terminal(a, "pi", "Renamed")})}),
      true));
  EXPECT_NE(pid_of(a), pid_a);
  EXPECT_EQ(snapshot_terminal_session(*registry, a)->tab_id, other_tab);
}

TEST(TerminalSettings, ASessionMatchesItsEntryUnlessASettingOtherThanTheNameDiffers) {
  TerminalSnapshot session;
  session.workspace_id = "w";
  session.tab_id = "t";
  session.kind = "codex";
  session.profile_id = "codex";
  session.model = "m";
  session.permission_mode = "yolo";
  workspaces::TerminalProfile entry;
  entry.id = "x";
  entry.kind = workspaces::TerminalProfileKind::codex;
  entry.name = "Any name";
  entry.model = "m";
  entry.permission_mode = workspaces::AgentPermissionMode::yolo;
  EXPECT_TRUE(session_matches_entry(session, "w", "t", entry));

  const struct {
    const char* what;
    std::function<void(workspaces::TerminalProfile&)> change;
  } cases[] = {
      {"effort", [](auto& e) { e.effort = "high"; }},
      {"model", [](auto& e) { e.model.reset(); }},
      {"permission mode", [](auto& e) { e.permission_mode = workspaces::AgentPermissionMode::standard; }},
      {"profile", [](auto& e) { e.profile_id = "other"; }},
      {"kind", [](auto& e) { e.kind = workspaces::TerminalProfileKind::claude; }},
  };
  for (const auto& c : cases) {
    auto changed = entry;
    c.change(changed);
    EXPECT_FALSE(session_matches_entry(session, "w", "t", changed)) << c.what;
  }
  EXPECT_FALSE(session_matches_entry(session, "w", "other tab", entry));
  EXPECT_FALSE(session_matches_entry(session, "other workspace", "t", entry));
}

workspaces::WorkspacePaneNode leaf(const std::string& id, std::vector<std::string> tabs,
                                   std::optional<std::string> active) {
  return {workspaces::WorkspacePaneLeaf{std::move(active), id, std::move(tabs)}};
}

workspaces::WorkspacePaneNode split(const std::string& id, double ratio, workspaces::WorkspacePaneNode first,
                                    workspaces::WorkspacePaneNode second) {
  return {workspaces::WorkspacePaneSplit{
      {std::move(first), std::move(second)}, workspaces::WorkspacePaneDirection::horizontal, id, ratio}};
}

TEST(TabLayoutChecks, PaneLayoutsShowOnlyTheWorkspacesTabsFromLeaves) {
  const auto p1 = support::new_uuid_text();
  const auto p2 = support::new_uuid_text();
  const auto p3 = support::new_uuid_text();
  std::set<std::string> tabs{"t1", "t2"};
  std::vector<std::string> many;
  for (int index = 0; index < 25; ++index) {
    many.push_back("t" + std::to_string(index));
    tabs.insert(many.back());
  }
  const std::vector<std::string> most(many.begin(), many.begin() + 24);
  const auto two_leaves = [&](double ratio) {
    return split(p1, ratio, leaf(p2, {"t1"}, "t1"), leaf(p3, {"t2"}, "t2"));
  };

  const struct {
    const char* what;
    workspaces::WorkspacePaneLayout layout;
    bool valid;
  } cases[] = {
      {"two leaves, a leaf active", {p2, two_leaves(0.5)}, true},
      {"the active pane is the split", {p1, two_leaves(0.5)}, false},
      {"ratio 0", {p2, two_leaves(0.0)}, false},
      {"ratio 1", {p2, two_leaves(1.0)}, false},
      {"ratio not a number", {p2, two_leaves(std::nan(""))}, false},
      {"24 tabs in a leaf", {p2, leaf(p2, most, most[0])}, true},
      {"25 tabs in a leaf", {p2, leaf(p2, many, many[0])}, false},
      {"a tab twice in a leaf", {p2, leaf(p2, {"t1", "t1"}, "t1")}, false},
      {"a tab of no workspace", {p2, leaf(p2, {"tx"}, "tx")}, false},
      {"an active tab the leaf does not show", {p2, leaf(p2, {"t1"}, "t2")}, false},
      {"tabs without an active one", {p2, leaf(p2, {"t1"}, std::nullopt)}, false},
      {"an empty leaf with an active tab", {p2, leaf(p2, {}, "t1")}, false},
      {"an empty leaf", {p2, leaf(p2, {}, std::nullopt)}, true},
      {"two panes with one id", {p2, split(p1, 0.5, leaf(p2, {"t1"}, "t1"), leaf(p2, {"t2"}, "t2"))}, false},
      {"a pane id that is no uuid", {"pane", leaf("pane", {"t1"}, "t1")}, false},
  };
  for (const auto& c : cases) EXPECT_EQ(validate_pane_layout(c.layout, tabs), c.valid) << c.what;
  EXPECT_TRUE(validate_pane_layout(std::nullopt, tabs));
}

TEST(TabLayoutChecks, TerminalGridPanesStayInsideTheGrid) {
  const auto pane = [](double x, double width) {
    return workspaces::TerminalPaneBounds{support::new_uuid_text(), x, 0.0, width, 0.5};
  };
  const auto grid = [](std::vector<workspaces::TerminalPaneBounds> panes) {
    return workspaces::TerminalGridSizes{{0.5, 0.5}, {1.0}, std::move(panes)};
  };
  const auto panes = [&](int count) {
    std::vector<workspaces::TerminalPaneBounds> listed;
    for (int index = 0; index < count; ++index) listed.push_back(pane(0.1 * index, 0.1));
    return listed;
  };
  const auto same_id = pane(0.0, 0.5);
  auto second = pane(0.5, 0.5);
  second.terminal_id = same_id.terminal_id;

  const struct {
    const char* what;
    workspaces::TerminalGridSizes sizes;
    bool valid;
  } cases[] = {
      {"two halves", grid({pane(0.0, 0.5), pane(0.5, 0.5)}), true},
      {"a rounding past the edge", grid({pane(0.5, 0.5000005)}), true},
      {"past the edge", grid({pane(0.5, 0.6)}), false},
      {"too narrow", grid({pane(0.0, 0.04)}), false},
      {"not a number", grid({pane(std::nan(""), 0.5)}), false},
      {"a pane id twice", grid({same_id, second}), false},
      {"a pane id that is no uuid", grid({{"pane", 0.0, 0.0, 0.5, 0.5}}), false},
      {"nine panes", grid(panes(9)), true},
      {"ten panes", grid(panes(10)), false},
      {"no panes", {{1.0}, {1.0}, std::nullopt}, true},
      {"a zero column", {{0.0, 1.0}, {1.0}, std::nullopt}, false},
      {"an infinite row", {{1.0}, {std::numeric_limits<double>::infinity()}, std::nullopt}, false},
  };
  for (const auto& c : cases) EXPECT_EQ(validate_terminal_grid(c.sizes), c.valid) << c.what;
  EXPECT_TRUE(validate_terminal_grid(std::nullopt));
}

}  // namespace
}  // namespace brindlemoor::terminals
