#include "events/activity_tracker.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace brindlemoor::events {
namespace {

using nlohmann::json;

// A record's tool calls as the program's own reader gives them, followed.
std::vector<ToolActivity> summarize(ActivityTracker& tracker, const json& record) {
  return summarize_tool_activity(tracker, agent_output::read_tool_events(record));
}

json assistant_tool(const std::string& id, const std::string& name, const json& input) {
  return json{
      {"type", "assistant"},
      {"message", {{"content", json::array({{{"type", "tool_use"}, {"id", id}, {"name", name}, {"input", input}}})}}}};
}

json user_result(const std::string& id, bool is_error = false) {
  return json{
      {"type", "user"},
      {"message", {{"content", json::array({{{"type", "tool_result"}, {"tool_use_id", id}, {"is_error", is_error}}})}}}};
}

json opencode_tool(const std::string& id, const std::string& status, const json& input = json::object()) {
  return json{{"type", "tool_use"},
              {"part", {{"id", id}, {"tool", "bash"}, {"state", {{"status", status}, {"input", input}}}}}};
}

json codex_item(const json& item) { return json{{"type", "item.completed"}, {"item", item}}; }

ToolActivity activity(std::string tool, std::optional<std::string> command, std::optional<std::string> path,
                      std::string_view title, bool failed = false) {
  return ToolActivity{std::move(tool), std::move(command), std::move(path), title, failed};
}

TEST(ActivityTracker, AClaudeToolCallIsReportedOnceWhenItsResultArrives) {
  ActivityTracker tracker;
  EXPECT_TRUE(summarize(tracker, assistant_tool("t1", "Bash", {{"command", "ls"}})).empty());
  EXPECT_EQ(summarize(tracker, user_result("t1")),
            std::vector{activity("bash", "ls", std::nullopt, "Ran command")});
  EXPECT_TRUE(summarize(tracker, user_result("t1")).empty());
  EXPECT_TRUE(summarize(tracker, assistant_tool("t1", "Bash", {{"command", "ls"}})).empty());
  EXPECT_TRUE(summarize(tracker, user_result("t1")).empty());
  EXPECT_TRUE(tracker.pending_tools.empty());
}

TEST(ActivityTracker, ClaudeToolCases) {
  struct Case {
    const char* name;
    std::string tool;
    json input;
    bool is_error;
    ToolActivity expected;
  };
  const std::vector<Case> cases{
      {"a failed result",
       "Bash",
       {{"command", "false"}},
       true,
       activity("bash", "false", std::nullopt, "Ran command", true)},
      {"a file path", "Edit", {{"file_path", "a.txt"}}, false, activity("edit", std::nullopt, "a.txt", "Edited file")},
      {"the first member present decides",
       "Edit",
       {{"file_path", 3}, {"filePath", "b.txt"}},
       false,
       activity("edit", std::nullopt, std::nullopt, "Edited file")},
      {"an edit of no file", "Edit", json::object(), false,
       activity("edit", std::nullopt, std::nullopt, "Edited file")},
      {"another tool: the first member present decides",
       "Read",
       {{"file_path", 3}, {"filePath", "b.txt"}},
       false,
       activity("read", std::nullopt, std::nullopt, "Read file")},
      {"a command array",
       "Bash",
       {{"command", {"git", "status", 1}}},
       false,
       activity("bash", "git status", std::nullopt, "Ran command")},
      {"a name too long", std::string(121, 'a'), json::object(), false,
       activity("tool", std::nullopt, std::nullopt, "Used tool")},
      {"a name with a slash", "a/b", json::object(), false, activity("tool", std::nullopt, std::nullopt, "Used tool")},
      {"a browser tool", "mcp__browser_click", json::object(), false,
       activity("mcp__browser_click", std::nullopt, std::nullopt, "Used browser")},
      {"WebFetch", "WebFetch", json::object(), false, activity("webfetch", std::nullopt, std::nullopt, "Fetched URL")},
  };
  for (const auto& c : cases) {
    ActivityTracker tracker;
    summarize(tracker, assistant_tool("t", c.tool, c.input));
    EXPECT_EQ(summarize(tracker, user_result("t", c.is_error)), std::vector{c.expected}) << c.name;
  }
}

TEST(ActivityTracker, AResultNeverAnnouncedReportsNothing) {
  ActivityTracker tracker;
  EXPECT_TRUE(summarize(tracker, user_result("never")).empty());
  EXPECT_TRUE(tracker.completed_tool_ids.empty());
}

TEST(ActivityTracker, OpenCodeToolEvents) {
  ActivityTracker tracker;
  EXPECT_TRUE(summarize(tracker, opencode_tool("p1", "running")).empty());
  EXPECT_EQ(summarize(tracker, opencode_tool("p1", "Completed", {{"command", "ls"}, {"path", "x"}})),
            std::vector{activity("bash", "ls", "x", "Ran command")});
  EXPECT_TRUE(summarize(tracker, opencode_tool("p1", "completed")).empty());
  EXPECT_EQ(summarize(tracker, opencode_tool("p2", "error", {{"command", json::array({"ls"})}})),
            std::vector{activity("bash", std::nullopt, std::nullopt, "Ran command", true)});
}

TEST(ActivityTracker, CodexItems) {
  struct Case {
    json item;
    std::vector<ToolActivity> expected;
  };
  const std::vector<Case> cases{
      {{{"id", "i1"}, {"type", "command_execution"}, {"exit_code", 2}},
       {activity("command", std::nullopt, std::nullopt, "Ran command", true)}},
      {{{"id", "i2"}, {"type", "command_execution"}, {"exit_code", 0}, {"command", "ls"}},
       {activity("command", "ls", std::nullopt, "Ran command")}},
      {{{"id", "i3"}, {"type", "command_execution"}, {"exit_code", 1.5}},
       {activity("command", std::nullopt, std::nullopt, "Ran command")}},
      {{{"id", "i4"}, {"type", "mcp_tool_call"}, {"tool", "github"}},
       {activity("mcp.github", std::nullopt, std::nullopt, "Used tool")}},
      {{{"id", "i5"}, {"type", "mcp_tool_call"}, {"tool", 3}, {"name", "x"}},
       {activity("mcp.tool", std::nullopt, std::nullopt, "Used tool")}},
      {{{"id", "i6"}, {"type", "file-change"}, {"status", "Failed"}, {"path", "a.rs"}},
       {activity("edit", std::nullopt, "a.rs", "Edited file", true)}},
      {{{"id", "i7"}, {"type", "agent_message"}}, {}},
  };
  ActivityTracker tracker;
  for (const auto& c : cases) EXPECT_EQ(summarize(tracker, codex_item(c.item)), c.expected) << c.item;
  EXPECT_TRUE(summarize(tracker, codex_item(cases[0].item)).empty());
}

TEST(ActivityTracker, RecordsOfAnotherShapeLeaveTheTrackerAlone) {
  ActivityTracker tracker;
  for (const json& record : {json("not json"), json::array({1, 2}), json{{"type", 5}}, json{{"type", "other"}},
                             json{{"type", "result"}, {"is_error", true}}}) {
    EXPECT_TRUE(summarize(tracker, record).empty()) << record;
  }
  EXPECT_TRUE(tracker.pending_tools.empty());
  EXPECT_TRUE(tracker.completed_tool_ids.empty());
}

TEST(ActivityTracker, ReportsNoMoreThan4096ToolCallsPerRun) {
  ActivityTracker tracker;
  for (int i = 0; i < 4096; ++i) {
    ASSERT_EQ(summarize(tracker, opencode_tool("p" + std::to_string(i), "done")).size(), 1U);
  }
  EXPECT_TRUE(summarize(tracker, opencode_tool("one-more", "done")).empty());
  EXPECT_FALSE(mark_tool_call_completed(tracker, "another"));
}

TEST(ActivityTracker, CommandTextCases) {
  const json long_text = std::string(4097, 'a');
  EXPECT_EQ(command_text(nullptr), std::nullopt);
  const json empty = "";
  EXPECT_EQ(command_text(&empty), std::nullopt);
  EXPECT_EQ(command_text(&long_text), std::nullopt);
  const json parts = {"", "x"};
  EXPECT_EQ(command_text(&parts), " x");
  const json number = 3;
  EXPECT_EQ(command_text(&number), std::nullopt);
}

}  // namespace
}  // namespace brindlemoor::events
