#include "agent_output/tool_payloads.hpp"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "agent_output/claude_blocks.hpp"
#include "agent_output/command_execution.hpp"
#include "agent_output/file_changes.hpp"
#include "agent_output/generic_record.hpp"
#include "agent_output/goose_record.hpp"
#include "agent_output/opencode_tool.hpp"
#include "agent_output_test_support.hpp"

namespace brindlemoor::agent_output {
namespace {

using nlohmann::json;
using namespace test;

json payload_of(const ProviderEvent& event) {
  return std::visit(
      [](const auto& variant) -> json {
        if constexpr (requires { variant.payload; }) {
          return variant.payload;
        } else if constexpr (requires { variant.value; }) {
          return variant.value;
        } else {
          throw std::runtime_error("no payload");
        }
      },
      event);
}

json claude_tool(const std::string& name, const json& input) {
  return payload_of(parse_claude_assistant_message(
      {{"message", {{"content", {{{"type", "tool_use"}, {"id", "t"}, {"name", name}, {"input", input}}}}}}}));
}

json generic(const json& line) { return payload_of(parse_generic_agent_event(line)); }

// What each normaliser stores is exactly what its table reads: read back and
// written again, the bytes are the same, so no member is written past the
// table and none is lost on the way.
TEST(ToolPayloads, EveryStoredPayloadReadsBackThroughItsTable) {
  const std::vector<std::pair<std::string, json>> typed = {
      {"codex command", normalize_command_execution({{"item",
                                                      {{"command", {"ls", "-l"}},
                                                       {"cwd", std::string(5'000, 'c')},
                                                       {"commandActions", {{{"type", "read"}, {"command", "cat a"}}}},
                                                       {"exit_code", 2},
                                                       {"durationMs", 1.5},
                                                       {"output", "done"}}}},
                                                    "completed")["item"]},
      {"codex file change",
       normalize_file_changes(
           {{"changes",
             {{{"path", "a"}, {"kind", {{"type", "move"}, {"move_path", "b"}}}, {"diff", "@@ -1 +1 @@\n-x\n+y"}},
              {{"path", "c"}, {"kind", "add"}}}}},
           "inProgress")["item"]},
      {"claude command", claude_tool("Bash", {{"command", "ls"}})},
      {"claude edit", claude_tool("Edit", {{"file_path", "a"}, {"old_string", "x"}, {"new_string", "y"}})},
      {"claude write", claude_tool("Write", {{"file_path", "a"}, {"content", "one\n"}})},
      {"claude other tool", claude_tool("Grep", {{"pattern", "x"}})},
      {"claude tool result",
       normalize_claude_tool_result({{"tool_use_id", "t"}, {"is_error", true}, {"content", {{{"text", "no"}}}}},
                                    {{"tool_use_result", {{"stderr", "no"}}}})},
      {"opencode command",
       build_opencode_command_payload({{"tool", "bash"}, {"state", {{"input", {{"command", "ls"}}}, {"output", "a"}}}},
                                      "completed")},
      {"opencode write",
       build_opencode_file_change_payload(
           {{"tool", "write"}, {"path", "p"}, {"input", {{"filePath", "a"}, {"content", "x\ny"}}}}, "completed")},
      {"opencode patch",
       build_opencode_file_change_payload(
           {{"tool", "apply_patch"}, {"input", {{"patchText", "*** Add File: a\n*** Delete File: b"}}}}, "completed")},
      {"generic command", generic({{"type", "tool_call"}, {"command", "ls"}, {"input", {{"x", 1}}}, {"output", "a"}})},
      {"generic failed command",
       generic({{"type", "tool_call_done"}, {"command", "ls"}, {"isError", true}, {"output", "denied"}})},
      {"generic file edit",
       generic({{"type", "file_edit"}, {"path", "a"}, {"diff", "--- a\n+++ b\n-x\n+y\n+z"}, {"operation", "create"}})},
  };
  for (const auto& [name, payload] : typed) {
    const auto read = tagged_reader(support::Tag<ToolPayload>{}).read(payload);
    ASSERT_TRUE(read) << name << ": " << read.error().text;
    EXPECT_EQ(write_tool_payload(*read).dump(), payload.dump()) << name;
  }

  const auto goose = normalize_goose_record(json::parse(R"({"type":"message","message":{"content":[
      {"type":"toolRequest","id":"g","toolCall":{"value":{"name":"shell","arguments":{"c":1}}}},
      {"type":"toolResponse","id":"g","toolResult":{"status":"error","value":{"content":"no"}}}]}})"));
  ASSERT_TRUE(goose);
  for (const auto& event : *goose) {
    const json payload = payload_of(event);
    const auto read = tagged_reader(support::Tag<ToolPayload>{}).read(payload);
    ASSERT_TRUE(read) << payload.dump();
    EXPECT_EQ(write_tool_payload(*read).dump(), payload.dump());
  }

  const std::vector<json> untyped = {
      generic({{"type", "tool_execution_end"}, {"toolName", "bash"}, {"result", "x"}, {"isError", true}}),
      generic({{"type", "tool_execution_start"}, {"toolName", "bash"}, {"args", {{"c", 1}}}, {"partialResult", "y"}}),
      generic({{"type", "event"},
               {"event", {{"type", "tool_queued"}, {"toolName", "t"}, {"description", "d"}, {"input", {1, 2}}}}}),
  };
  for (const auto& payload : untyped) {
    const auto read = record_reader(support::Tag<ToolCallUpdate>{}).read(payload);
    ASSERT_TRUE(read) << payload.dump() << ": " << read.error().text;
    EXPECT_EQ(write_tool_payload(*read).dump(), payload.dump());
  }
}

}  // namespace
}  // namespace brindlemoor::agent_output
