#include <cctype>
#include <string>
#include <vector>

#include "projects/projects_test_support.hpp"
#include "support/random/uuid.hpp"
#include "terminals/sessions/live_terminal_source.hpp"

namespace brindlemoor::projects::test {
namespace {

const json missing_workspace = error("WORKSPACE_NOT_FOUND", "The selected workspace no longer exists.");

std::string uuid() { return support::new_uuid_text(); }

json terminal(const std::string& id, const std::string& kind = "powershell") {
  return {{"id", id}, {"kind", kind}, {"name", "Shell"}};
}
json terminal_tab(const std::string& id, json terminals) {
  const auto active = terminals.empty() ? json("none") : terminals[0]["id"];
  return {{"type", "terminal"}, {"activeTerminalId", active}, {"id", id},
          {"layout", "grid"},   {"name", "Terminals"},        {"terminals", std::move(terminals)}};
}
json browser_tab(const std::string& url) {
  return {{"type", "browser"}, {"id", uuid()}, {"name", "Web"}, {"url", url}};
}
json editor_tab(const std::string& path) {
  return {{"type", "editor"}, {"id", uuid()}, {"name", "File"}, {"relativePath", path}, {"viewMode", "source"}};
}
json result_tab(json reference) {
  return {{"type", "result"}, {"id", uuid()}, {"name", "Result"}, {"panel", "overview"}, {"reference", reference}};
}
json leaf(const std::string& id, const std::vector<json>& tabs) {
  json tab_ids = json::array();
  for (const auto& tab : tabs) tab_ids.push_back(tab["id"]);
  return {{"type", "leaf"}, {"id", id}, {"tabIds", tab_ids}, {"activeTabId", tabs.empty() ? json() : tabs[0]["id"]}};
}
json split(double ratio, json first, json second) {
  return {{"type", "split"},
          {"id", uuid()},
          {"direction", "horizontal"},
          {"ratio", ratio},
          {"children", {std::move(first), std::move(second)}}};
}
json tabs_request(const std::string& workspace, const std::vector<json>& tabs) {
  return {{"workspaceId", workspace}, {"activeTabId", tabs.empty() ? json(uuid()) : tabs[0]["id"]}, {"tabs", tabs}};
}
json grid_pane(double x, double width) {
  return {{"terminalId", uuid()}, {"x", x}, {"y", 0.0}, {"width", width}, {"height", 0.5}};
}

using WorkspaceTabsUpdate = ProjectCommandTest;

// Against a workspace that does not exist: a request within every limit
// reaches the lookup, any other is refused before it.
TEST_F(WorkspaceTabsUpdate, LimitsAreJudgedBeforeTheWorkspaceIsLookedUp) {
  const auto tab = terminal_tab(uuid(), {terminal(uuid())});
  const auto tabs_of = [](std::size_t count) {
    std::vector<json> tabs;
    for (std::size_t i = 0; i < count; ++i) tabs.push_back(terminal_tab(uuid(), json::array()));
    return tabs;
  };
  const auto with_terminals = [](std::size_t count) {
    json terminals = json::array();
    for (std::size_t i = 0; i < count; ++i) terminals.push_back(terminal(uuid()));
    return terminal_tab(uuid(), terminals);
  };
  const auto with_sizes = [&](json panes) {
    auto sized = tab;
    sized["sizes"] = {{"columns", {1.0}}, {"rows", {1.0}}, {"panes", std::move(panes)}};
    return sized;
  };
  const auto with_layout = [](std::vector<json> tabs, json root, const std::string& active_pane) {
    auto request = tabs_request("unknown", tabs);
    request["paneLayout"] = {{"activePaneId", active_pane}, {"root", std::move(root)}};
    return request;
  };
  const auto lower = uuid();
  auto upper = lower;
  for (auto& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  const auto second = terminal_tab(uuid(), json::array());
  const auto pane = uuid();
  const auto one_leaf = leaf(pane, {tab});
  const auto both_leaves = split(0.999, leaf(uuid(), {tab, second}), leaf(pane, {tab}));
  auto split_active = split(0.5, leaf(uuid(), {tab}), leaf(uuid(), {second}));
  auto twice = leaf(pane, {tab, tab});
  auto braced = terminal_tab("{" + uuid() + "}", json::array());
  auto inactive = tab;
  inactive["activeTerminalId"] = uuid();
  auto same_terminals = terminal_tab(uuid(), {terminal(lower), terminal(lower)});
  auto null_layout = tabs_request("unknown", {tab});
  null_layout["paneLayout"] = nullptr;
  auto editor_thread = editor_tab("src/a.cpp");
  editor_thread["sourceThreadId"] = "thread";

  const struct {
    const char* what;
    json request;
    bool valid;
  } cases[] = {
      {"one terminal tab", tabs_request("unknown", {tab}), true},
      {"no tabs", tabs_request("unknown", {}), false},
      {"24 tabs", tabs_request("unknown", tabs_of(24)), true},
      {"25 tabs", tabs_request("unknown", tabs_of(25)), false},
      {"9 terminals", tabs_request("unknown", {with_terminals(9)}), true},
      {"10 terminals", tabs_request("unknown", {with_terminals(10)}), false},
      {"no terminals, active one names nothing", tabs_request("unknown", {terminal_tab(uuid(), json::array())}), true},
      {"active terminal not in the tab", tabs_request("unknown", {inactive}), false},
      {"a terminal id twice in a tab", tabs_request("unknown", {same_terminals}), false},
      {"a withdrawn agent", tabs_request("unknown", {terminal_tab(uuid(), {terminal(uuid(), "aider")})}), false},
      {"a terminal id that is no uuid", tabs_request("unknown", {terminal_tab(uuid(), {terminal("t1")})}), false},
      {"tab ids differing in case",
       tabs_request("unknown", {terminal_tab(lower, json::array()), terminal_tab(upper, json::array())}), true},
      {"a tab id twice",
       tabs_request("unknown", {terminal_tab(lower, json::array()), terminal_tab(lower, json::array())}), false},
      {"a braced tab id", tabs_request("unknown", {braced}), true},
      {"workspace id with a slash", tabs_request("a/b", {tab}), false},
      {"active tab of another case",
       {{"workspaceId", "unknown"}, {"activeTabId", upper}, {"tabs", {terminal_tab(lower, json::array())}}},
       false},
      {"pane reaching 1.000001", tabs_request("unknown", {with_sizes({grid_pane(0.5, 0.5000005)})}), true},
      {"pane narrower than 0.05", tabs_request("unknown", {with_sizes({grid_pane(0.0, 0.04999)})}), false},
      {"about:blank", tabs_request("unknown", {browser_tab("about:blank")}), true},
      {"about:blank and more", tabs_request("unknown", {browser_tab("about:blank#x")}), false},
      {"https", tabs_request("unknown", {browser_tab("https://example.com")}), true},
      {"scheme in capitals", tabs_request("unknown", {browser_tab("HTTP://example.com")}), false},
      {"file outside", tabs_request("unknown", {editor_tab("src\\..\\..\\x")}), false},
      {"dotted names", tabs_request("unknown", {editor_tab(".config/..x")}), true},
      {"absolute file", tabs_request("unknown", {editor_tab("\\etc\\passwd")}), false},
      {"empty file", tabs_request("unknown", {editor_tab("")}), false},
      {"thread that is no uuid", tabs_request("unknown", {editor_thread}), false},
      {"task result", tabs_request("unknown", {result_tab({{"kind", "task"}, {"taskId", uuid()}})}), true},
      {"task that is no uuid", tabs_request("unknown", {result_tab({{"kind", "task"}, {"taskId", "t"}})}), false},
      {"routine run that is no uuid",
       tabs_request("unknown", {result_tab({{"kind", "routine"}, {"routineId", uuid()}, {"routineRunId", "r"}})}),
       false},
      {"one leaf", with_layout({tab}, one_leaf, pane), true},
      {"two leaves showing one tab, ratio 0.999", with_layout({tab, second}, both_leaves, pane), true},
      {"ratio 1", with_layout({tab, second}, split(1.0, leaf(uuid(), {tab}), leaf(pane, {second})), pane), false},
      {"a tab twice in a leaf", with_layout({tab}, twice, pane), false},
      {"active pane is a split", with_layout({tab, second}, split_active, split_active["id"]), false},
      {"null layout", null_layout, true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(failure("phase_five_update_workspace_tabs", c.request),
              c.valid ? missing_workspace : desktop_request_invalid)
        << c.what;
  }
}

class StoredWorkspaceTabs : public ProjectCommandTest {
 protected:
  StoredWorkspaceTabs() { state_->live_terminals = terminals::make_live_terminal_source(state_->terminals); }

  // A workspace on a folder of its own, its terminals running when `running`; its summary.
  json add_workspace(bool running) {
    auto request = workspace_request(sandbox_.folder("work"));
    if (running) {
      request.erase("startWorkspace");
      request["terminals"] = {"cmd"};
    }
    return answer("phase_five_create_workspace", request)["workspace"];
  }
  json stored(const std::string& column, const json& workspace) {
    return json::parse(
        query_text("SELECT " + column + " FROM workspaces WHERE id = '" + workspace["id"].get<std::string>() + "'")
            .value_or("null"));
  }
};

TEST_F(StoredWorkspaceTabs, WithoutALayoutTheStoredOneStaysEvenWhereItNamesGoneTabs) {
  const auto workspace = add_workspace(false);
  const auto layout = stored("pane_layout_json", workspace);
  const auto tab = browser_tab("about:blank");
  auto request = tabs_request(workspace["id"], {tab});
  for (const bool null_layout : {false, true}) {
    if (null_layout) request["paneLayout"] = nullptr;
    const auto update = answer("phase_five_update_workspace_tabs", request);
    EXPECT_EQ(update["workspace"]["tabs"], json::array({tab}));
    EXPECT_EQ(stored("terminal_profiles_json", workspace), json::array({tab}));
    EXPECT_EQ(query_text("SELECT active_tab_id FROM workspaces"), tab["id"].get<std::string>());
    EXPECT_EQ(stored("pane_layout_json", workspace), layout);
  }

  const auto pane = uuid();
  request["paneLayout"] = {{"activePaneId", pane}, {"root", leaf(pane, {tab})}};
  answer("phase_five_update_workspace_tabs", request);
  EXPECT_EQ(stored("pane_layout_json", workspace)["root"]["id"], pane);
}

TEST_F(StoredWorkspaceTabs, ARenamedTerminalIsRenamedAtOnceUnlessItsNameFollowsTheProgram) {
  const auto workspace = add_workspace(true);
  auto tab = workspace["tabs"][0];
  const auto id = tab["terminals"][0]["id"].get<std::string>();
  const auto name_of = [&] { return terminals::snapshot_terminal_session(*state_->terminals, id)->name; };
  const auto original = name_of();
  auto request = tabs_request(workspace["id"], {tab});

  tab["terminals"][0]["name"] = "Following";
  tab["terminals"][0]["nameSource"] = "automatic";
  request["tabs"] = {tab};
  answer("phase_five_update_workspace_tabs", request);
  EXPECT_EQ(name_of(), original);

  tab["terminals"][0]["name"] = "Mine";
  tab["terminals"][0].erase("nameSource");
  request["tabs"] = {tab};
  const auto update = answer("phase_five_update_workspace_tabs", request);
  EXPECT_EQ(name_of(), "Mine");
  EXPECT_EQ(update["runningWorkspaceIds"], json::array({workspace["id"]}));
}

TEST_F(StoredWorkspaceTabs, WhenANewTerminalCannotStartTheRowGoesBackToThePreviousLayout) {
  const auto workspace = add_workspace(true);
  const auto tabs = stored("terminal_profiles_json", workspace);
  const auto layout = stored("pane_layout_json", workspace);
  auto tab = workspace["tabs"][0];
  const auto kept = tab["terminals"][0]["id"].get<std::string>();
  // No such program on PATH.
  tab["terminals"].push_back(terminal(uuid(), "goose"));
  const auto added = terminal_tab(uuid(), json::array());
  auto request = tabs_request(workspace["id"], {tab, added});
  const auto pane = uuid();
  request["paneLayout"] = {{"activePaneId", pane}, {"root", leaf(pane, {tab, added})}};

  const auto reply = call("phase_five_update_workspace_tabs", request);
  ASSERT_FALSE(reply.answer.ok);
  EXPECT_EQ(reply.value(), error("TERMINAL_OPERATION_FAILED", "The terminal operation could not be completed."));
  EXPECT_EQ(stored("terminal_profiles_json", workspace), tabs);
  EXPECT_EQ(stored("pane_layout_json", workspace), layout);
  const auto session = terminals::snapshot_terminal_session(*state_->terminals, kept);
  ASSERT_TRUE(session);
  EXPECT_TRUE(terminals::is_live_status(session->status));
}

}  // namespace
}  // namespace brindlemoor::projects::test
