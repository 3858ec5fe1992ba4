#include "agent_output/opencode_event.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <string>

#include "agent_output/apply_patch.hpp"
#include "agent_output/bounded_value.hpp"
#include "agent_output/opencode_tool.hpp"
#include "agent_output_test_support.hpp"

namespace brindlemoor::agent_output {
namespace {

using nlohmann::json;
using namespace test;

OpenCodeLine opencode(const json& line) {
  auto read = normalize_opencode_event(line.dump());
  EXPECT_TRUE(read) << line.dump();
  return read ? std::move(*read) : OpenCodeLine{std::nullopt, provider::RawRecord{}};
}

TEST(OpenCodeEvent, TextToolsUsageAndErrors) {
  const json text_part = {{"type", "text"}, {"id", "prt_1"}, {"text", "Hello"}};
  const auto text =
      as<provider::AssistantDelta>(opencode({{"type", "message.part.updated"}, {"part", text_part}}).event);
  EXPECT_EQ(text.text, "Hello");
  EXPECT_EQ(text.item_id, "prt_1");
  EXPECT_EQ(as<provider::AssistantDelta>(
                opencode({{"type", "message.part.updated"}, {"partID", "prt_9"}, {"part", text_part}}).event)
                .item_id,
            "prt_9");

  const json running = {
      {"type", "tool"}, {"tool", "bash"}, {"state", {{"status", "running"}, {"input", {{"command", "ls"}}}}}};
  EXPECT_EQ(as<provider::ToolStarted>(opencode({{"type", "tool_use"}, {"part", running}}).event).payload["status"],
            "inProgress");
  json finished = running;
  finished["state"]["status"] = "Completed";
  EXPECT_EQ(as<provider::ToolResult>(opencode({{"type", "tool_use"}, {"part", finished}}).event).payload["status"],
            "completed");
  EXPECT_TRUE(is<provider::ToolResult>(opencode({{"type", "tool_result"}, {"part", running}}).event));

  const json tokens = {{"input", 10}};
  EXPECT_EQ(
      as<provider::Usage>(opencode({{"type", "step_finish"}, {"part", {{"tokens", tokens}, {"cost", 0.01}}}}).event)
          .value,
      (json{{"cost", 0.01}, {"tokens", tokens}}));
  EXPECT_TRUE(is<provider::SessionUpdated>(opencode({{"type", "step_finish"}, {"part", json::object()}}).event));
  EXPECT_TRUE(is<provider::RawRecord>(opencode({{"type", "usage"}}).event));

  const auto error = as<provider::AgentError>(opencode({{"type", "error"}, {"code", -3}, {"error", "boom"}}).event);
  EXPECT_EQ(error.code, -3);
  EXPECT_EQ(error.message, "boom");
  EXPECT_EQ(as<provider::AgentError>(opencode({{"type", "error"}, {"code", 1.5}}).event).message,
            "OpenCode returned an error.");
  EXPECT_FALSE(
      as<provider::AgentError>(opencode(json::parse(R"({"type":"error","code":18446744073709551615})")).event).code);

  const auto approval =
      as<provider::ApprovalRequested>(opencode({{"type", "permission.asked"}, {"id", "per_1"}}).event);
  EXPECT_EQ(approval.request_id, json("per_1"));
  EXPECT_TRUE(is<provider::RawRecord>(opencode(5).event));
}

// A call that ended in an error is over and failed, edits included: OpenCode's
// reason rides along.
TEST(OpenCodeEvent, AnErroredToolCallEndsFailed) {
  for (const std::string tool : {"bash", "write"}) {
    SCOPED_TRACE(tool);
    json part = {{"type", "tool"},
                 {"callID", "call_1"},
                 {"tool", tool},
                 {"state", {{"status", "error"}, {"input", {{"filePath", "a.txt"}}}, {"error", "Permission denied."}}}};
    const auto failed = as<provider::ToolResult>(opencode({{"type", "tool_use"}, {"part", part}}).event);
    EXPECT_EQ(failed.payload["status"], "failed");
    EXPECT_EQ(failed.payload["error"], "Permission denied.");
    part["state"].erase("error");
    EXPECT_EQ(as<provider::ToolResult>(opencode({{"type", "tool_use"}, {"part", part}}).event).payload["error"],
              unexplained_tool_failure);
  }
}

TEST(OpenCodeEvent, SessionIdsAndRefusals) {
  const auto started = opencode({{"type", "session.created"}, {"sessionID", "ses_1"}});
  EXPECT_EQ(started.session_id, "ses_1");
  EXPECT_EQ(as<provider::SessionStarted>(started.event).thread_id, "ses_1");
  EXPECT_FALSE(extract_opencode_session_id({{"sessionID", std::string(257, 'a')}}));
  EXPECT_FALSE(extract_opencode_session_id({{"sessionID", "a/b"}}));
  EXPECT_EQ(extract_opencode_session_id({{"sessionID", 3}, {"session", {{"id", "s2"}}}}), "s2");
  EXPECT_EQ(extract_opencode_session_id({{"part", {{"sessionId", "s3"}}}}), "s3");

  json many = {{"sessionID", "ses_1"}};
  for (int i = 0; i < 100; ++i) many[fmt::format("k{:03}", i)] = i;
  const auto bounded = opencode(many);
  EXPECT_EQ(bounded.session_id, "ses_1");
  EXPECT_FALSE(as<provider::RawRecord>(bounded.event).value.contains("sessionID"));

  for (const auto& [line, error] : std::vector<std::pair<std::string, ClaudeLineError>>{
           {std::string(1'048'577, ' '), ClaudeLineError::LineTooLong},
           {"\xFF", ClaudeLineError::InvalidJson},
           {"  \r", ClaudeLineError::InvalidJson},
           {"{} {}", ClaudeLineError::InvalidJson},
       }) {
    auto read = normalize_opencode_event(line);
    ASSERT_FALSE(read);
    EXPECT_EQ(read.error(), error);
  }
}

TEST(OpenCodeEvent, Sanitises) {
  const json input = {{"Authorization", "Bearer x"}, {"input_tokens", 12},       {"tokens", {{"total", 3}}},
                      {"max_tokens", "5"},           {"cookies", "c"},           {"x-api-key", "k"},
                      {"private_key", "p"},          {"credentials", {{"u", 1}}}};
  const json expected = {{"Authorization", "[redacted]"}, {"input_tokens", 12},         {"tokens", {{"total", 3}}},
                         {"max_tokens", "[redacted]"},    {"cookies", "[redacted]"},    {"x-api-key", "[redacted]"},
                         {"private_key", "[redacted]"},   {"credentials", "[redacted]"}};
  EXPECT_EQ(sanitize_opencode_value(input), expected);
  EXPECT_EQ(sanitize_opencode_value(json(std::vector<int>(100, 1))).size(), 96u);
  EXPECT_EQ(sanitize_opencode_value(std::string(100'000, 'a')).get<std::string>().size(), 65'536u);
}

TEST(OpenCodeTool, FileChanges) {
  const json write = {
      {"type", "tool"},
      {"tool", "Write"},
      {"state", {{"status", "completed"}, {"input", {{"filePath", "a.txt"}, {"content", "x\r\ny\n"}}}}}};
  const auto change = as<provider::FileChange>(normalize_opencode_tool_part(write, "c1", true));
  EXPECT_EQ(change.payload, json::parse(R"({"type":"fileChange","status":"completed","changes":[
      {"additions":2,"content":"x\r\ny\n","deletions":0,"kind":"create","path":"a.txt"}]})"));
  EXPECT_EQ(as<provider::FileChange>(normalize_opencode_tool_part(write, "c1", false)).payload["status"], "inProgress");

  const json patch = {{"tool", "apply_patch"},
                      {"input",
                       {{"patchText",
                         "*** Begin Patch\n*** Add File: x.txt\n+hi\n*** Update File: y.txt\n*** Move to: z.txt\n"
                         "*** Delete File: w.txt\r\n*** End Patch\n"}}}};
  EXPECT_EQ(build_opencode_file_change_payload(patch, "completed")["changes"], json::parse(R"([
      {"kind":"create","path":"x.txt"},{"kind":"update","path":"y.txt"},
      {"kind":"update","path":"z.txt"},{"kind":"delete","path":"w.txt"}])"));

  const json metadata = json::parse(R"({"tool":"edit","state":{"metadata":{"files":[
      {"relativePath":"src/a.ts","type":"modified","additions":3,"deletions":1},{"type":"x"}]}}})");
  EXPECT_EQ(build_opencode_file_change_payload(metadata, "completed")["changes"],
            json::parse(R"([{"additions":3,"deletions":1,"kind":"modified","path":"src/a.ts"}])"));

  EXPECT_FALSE(parse_apply_patch_headers("*** Move to:z"));
  EXPECT_FALSE(parse_apply_patch_headers("*** delete file: x"));
  EXPECT_FALSE(parse_apply_patch_headers("*** Add File:    "));
}

TEST(OpenCodeTool, Commands) {
  const json bash = {{"tool", "Bash"}, {"state", {{"input", {{"command", "ls -la"}}}, {"output", "x"}}}};
  const auto result = as<provider::ToolResult>(normalize_opencode_tool_part(bash, std::nullopt, true));
  EXPECT_EQ(result.payload, json::parse(R"({"type":"commandExecution","command":"ls -la","tool":"Bash",
      "status":"completed","input":{"command":"ls -la"},"aggregatedOutput":"x"})"));
  EXPECT_EQ(build_opencode_command_payload({{"tool", "read"}, {"input", {{"path", "a"}}}}, "completed")["command"],
            "read");
  EXPECT_EQ(build_opencode_command_payload(json::object(), "completed")["command"], "tool");
  EXPECT_EQ(
      build_opencode_command_payload({{"command", std::string(70'000, 'a')}}, "x")["command"].get<std::string>().size(),
      65'536u);
  for (const char* tool : {"EDIT", "Apply_Patch", "MultiEdit"}) {
    EXPECT_TRUE(is<provider::FileChange>(normalize_opencode_tool_part({{"tool", tool}}, std::nullopt, true))) << tool;
  }
  for (const char* tool : {"edit_file", "write_file", "bash"}) {
    EXPECT_FALSE(is<provider::FileChange>(normalize_opencode_tool_part({{"tool", tool}}, std::nullopt, true))) << tool;
  }
}

TEST(OpenCodeEvent, RecordedTranscript) {
  std::vector<ProviderEvent> events;
  for (const auto& line : transcript_lines("opencode/run.jsonl")) {
    auto read = normalize_opencode_event(line);
    ASSERT_TRUE(read) << line;
    EXPECT_EQ(read->session_id, "ses_5a1b2c3d4e");
    events.push_back(std::move(read->event));
  }
  ASSERT_EQ(events.size(), 7u);
  EXPECT_TRUE(is<provider::SessionUpdated>(events[0]));
  EXPECT_EQ(as<provider::AssistantDelta>(events[1]).item_id, "prt_02");
  EXPECT_EQ(as<provider::ToolStarted>(events[2]).payload["command"], "ls");
  EXPECT_EQ(as<provider::ToolResult>(events[3]).payload["aggregatedOutput"], "README.md\nsrc\n");
  EXPECT_EQ(as<provider::FileChange>(events[4]).payload["changes"][0]["additions"], 2);
  EXPECT_EQ(as<provider::Usage>(events[5]).value["cost"], 0.0042);
  EXPECT_TRUE(is<provider::AgentError>(events[6]));
}

}  // namespace
}  // namespace brindlemoor::agent_output
