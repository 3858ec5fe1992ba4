#include "agent_output/claude_blocks.hpp"

#include "agent_output/json_operations.hpp"

#include <gtest/gtest.h>

#include <string>

#include "agent_output_test_support.hpp"

namespace brindlemoor::agent_output {
namespace {

using nlohmann::json;
using namespace test;

ProviderEvent tool_use(json block) {
  block["type"] = "tool_use";
  return parse_claude_assistant_message({{"message", {{"content", {std::move(block)}}}}});
}

TEST(ClaudeBlocks, EditAndWriteBlocksAreFileChanges) {
  const auto edit = as<provider::FileChange>(
      tool_use({{"id", "e1"},
                {"name", "Edit"},
                {"input", {{"file_path", "a.txt"}, {"old_string", "x"}, {"new_string", "y\nz"}}}}));
  EXPECT_EQ(edit.item_id, "e1");
  EXPECT_EQ(edit.payload, json::parse(R"({"type":"fileChange","status":"inProgress","tool":"Edit","changes":[
      {"path":"a.txt","kind":"update","additions":2,"deletions":1,"diff":"--- a/a.txt\n+++ b/a.txt\n@@\n-x\n+y\n+z"}]})"));

  const auto write = as<provider::FileChange>(
      tool_use({{"name", "Write"}, {"input", {{"filePath", "b.txt"}, {"content", "one\r\ntwo\r\n"}}}}));
  EXPECT_EQ(write.payload["changes"][0],
            json::parse(R"({"path":"b.txt","kind":"create","content":"one\r\ntwo\r\n","additions":2,"deletions":0})"));

  const auto bare_write = as<provider::FileChange>(tool_use({{"name", "write"}, {"input", json::object()}}));
  EXPECT_EQ(bare_write.payload["changes"][0], json::parse(R"({"path":"Unknown file","kind":"create"})"));

  const auto empty_edit = as<provider::FileChange>(tool_use({{"name", "MultiEdit"}, {"input", {{"path", "c"}}}}));
  EXPECT_EQ(empty_edit.payload["changes"][0],
            json::parse(R"({"path":"c","kind":"update","additions":0,"deletions":0})"));
  const auto new_only =
      as<provider::FileChange>(tool_use({{"name", "Edit"}, {"input", {{"path", "c"}, {"new_string", "n"}}}}));
  EXPECT_EQ(new_only.payload["changes"][0]["diff"], "--- a/c\n+++ b/c\n@@\n-\n+n");

  // The first path member present decides: one of another type leaves the file unknown.
  const auto odd_path =
      as<provider::FileChange>(tool_use({{"name", "Edit"}, {"input", {{"file_path", 3}, {"filePath", "b.txt"}}}}));
  EXPECT_EQ(odd_path.payload["changes"][0]["path"], "Unknown file");
}

TEST(ClaudeBlocks, CommandsAndOtherTools) {
  const json input = {{"command", "ls -la"}, {"description", "list"}};
  const auto bash = as<provider::ToolStarted>(tool_use({{"id", "b1"}, {"name", "Bash"}, {"input", input}}));
  EXPECT_EQ(bash.item_id, "b1");
  EXPECT_EQ(bash.payload, (json{{"type", "commandExecution"},
                                {"command", "ls -la"},
                                {"tool", "Bash"},
                                {"status", "inProgress"},
                                {"input", input}}));
  EXPECT_EQ(
      as<provider::ToolStarted>(tool_use({{"name", "PowerShell"}, {"input", {{"command", 3}}}})).payload["command"],
      "PowerShell");

  const auto unnamed = as<provider::ActivityStarted>(tool_use({{"tool_use_id", "u1"}}));
  EXPECT_EQ(unnamed.item_id, "u1");
  EXPECT_EQ(unnamed.item_type, "toolCall");
  EXPECT_EQ(unnamed.value,
            (json{{"type", "toolCall"}, {"tool", "tool"}, {"status", "inProgress"}, {"input", nullptr}}));

  const auto huge = as<provider::ActivityStarted>(tool_use({{"name", "Read"}, {"input", std::string(140'000, 'a')}}));
  ASSERT_TRUE(huge.value.is_string());
  EXPECT_EQ(huge.value.get<std::string>().size(), 131'072u);
  EXPECT_TRUE(huge.value.get<std::string>().starts_with(R"({"input":"aaa)"));
}

TEST(ClaudeBlocks, TheFirstQualifyingBlockAnswers) {
  const json thinking = {{"content", {{{"type", "image"}}, {{"type", "Thinking"}, {"thinking", "hmm"}, {"id", "r"}}}}};
  const auto reasoning = as<provider::Reasoning>(parse_claude_assistant_message(thinking));
  EXPECT_EQ(reasoning.text, "hmm");
  EXPECT_EQ(reasoning.item_id, "r");
  EXPECT_EQ(as<provider::AssistantMessage>(parse_claude_assistant_message({{"content", {{{"type", "text"}}}}})).text,
            "");
  const json none = {{"message", {{"content", {{{"type", "image"}}}}}}};
  EXPECT_EQ(as<provider::RawRecord>(parse_claude_assistant_message(none)).value, none);
  EXPECT_TRUE(is<provider::RawRecord>(parse_claude_assistant_message(json::array())));
}

TEST(ClaudeBlocks, CursorsPickTheirBlocksInOrder) {
  const json line = {{"message",
                      {{"content",
                        {{{"type", "tool_result"}, {"id", "r1"}},
                         {{"type", "Tool_use"}, {"name", "Bash"}},
                         {{"type", "tool_use"}, {"name", "Bash"}, {"id", "u1"}},
                         {{"type", "tool_result"}, {"tool_use_id", "r2"}, {"id", "x"}}}}}}};
  ClaudeContentCursor uses(line);
  const auto use = uses.next_claude_tool_use();
  ASSERT_TRUE(use);
  EXPECT_EQ(as<provider::ToolStarted>(*use).item_id, "u1");
  EXPECT_FALSE(uses.next_claude_tool_use());

  ClaudeContentCursor results(line);
  EXPECT_EQ(as<provider::ToolResult>(*results.next_claude_tool_result()).item_id, "r1");
  EXPECT_EQ(as<provider::ToolResult>(*results.next_claude_tool_result()).item_id, "r2");
  EXPECT_FALSE(results.next_claude_tool_result());
  EXPECT_TRUE(is_tool_result_block(json{{"type", "tool_result"}}));
  EXPECT_FALSE(is_tool_result_block(json{{"type", "Tool_result"}}));
}

TEST(ClaudeBlocks, CountsTextLines) {
  const std::vector<std::pair<std::optional<std::string_view>, std::uint64_t>> cases = {
      {std::nullopt, 0}, {"", 0}, {"a", 1}, {"a\nb\n", 2}, {"a\n\nb", 3}, {"\n\r\n\n", 0}, {"a\r\nb\r\n", 2},
  };
  for (const auto& [text, count] : cases) EXPECT_EQ(count_text_lines(text), count) << text.value_or("(none)");
}

}  // namespace
}  // namespace brindlemoor::agent_output
