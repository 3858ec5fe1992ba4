// The marks by which the generic reader tells an agent's prompt echo, a
// closing message that repeats the streamed text, and a tool call's end and
// failure.
#include <gtest/gtest.h>

#include <string>

#include "agent_output/bounded_value.hpp"
#include "agent_output/generic_record.hpp"
#include "agent_output_test_support.hpp"

namespace brindlemoor::agent_output {
namespace {

using nlohmann::json;
using namespace test;

ProviderEvent read(const json& line, const GenericReading& reading = {}) {
  return parse_generic_agent_event(bound_generic_value(line), reading);
}

TEST(GenericStreamMarks, AFailedToolCallIsFailedWithTheAgentsReason) {
  struct Case {
    const char* name;
    json line;
    GenericStreamFacts facts;
    std::string status;
    std::optional<std::string> reason;
  };
  const json denied_data = {
      {"toolCallId", "call_9"}, {"success", false}, {"error", {{"message", "Permission denied."}, {"code", "denied"}}}};
  const ToolFailure error_flag = ToolFailure::error_flag;
  const std::vector<Case> cases{
      {"a result record with its error",
       {{"type", "tool_result"}, {"id", "c"}, {"isError", true}, {"error", {{"message", "Call rejected."}}}},
       {},
       "failed",
       "Call rejected."},
      {"success false inside data",
       {{"type", "tool.execution_complete"}, {"data", denied_data}},
       {},
       "failed",
       "Permission denied."},
      {"success false, for an agent that marks failures otherwise",
       {{"type", "tool.execution_complete"}, {"data", denied_data}},
       {.tool_failure = error_flag},
       "completed",
       std::nullopt},
      {"success true",
       {{"type", "tool.execution_complete"}, {"data", {{"toolCallId", "c"}, {"success", true}, {"result", "ok"}}}},
       {},
       "completed",
       std::nullopt},
      {"an execution end whose output says why",
       {{"type", "tool_execution_end"},
        {"toolCallId", "c"},
        {"isError", true},
        {"result", {{"content", {{{"type", "text"}, {"text", "No such file."}}}}}}},
       {},
       "failed",
       "No such file."},
      {"an errored tool event",
       {{"type", "event"}, {"event", {{"type", "tool_errored"}, {"toolCallId", "c"}, {"error", "Timed out."}}}},
       {},
       "failed",
       "Timed out."},
      {"a finished call flagged as an error",
       {{"type", "tool.call"}, {"status", "done"}, {"id", "c"}, {"isError", true}, {"output", "exit 2"}},
       {},
       "failed",
       "exit 2"},
      {"a failure without words",
       {{"type", "tool_result"}, {"id", "c"}, {"isError", true}},
       {},
       "failed",
       "The agent reported that the tool failed."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto result = as<provider::ToolResult>(read(c.line, {.stream = c.facts}));
    EXPECT_EQ(result.payload["status"], c.status);
    if (c.reason) {
      EXPECT_EQ(result.payload["error"], *c.reason);
    } else {
      EXPECT_FALSE(result.payload.contains("error"));
    }
  }
}

TEST(GenericStreamMarks, AResultRecordEndsTheCallItsIdNames) {
  const auto started = as<provider::ToolStarted>(read(
      {{"type", "tool_call"}, {"id", "call_5"}, {"toolName", "Create"}, {"parameters", {{"file_path", "a.txt"}}}}));
  EXPECT_EQ(started.item_id, "call_5");
  EXPECT_EQ(started.payload["command"], "Create");
  EXPECT_EQ(started.payload["input"], (json{{"file_path", "a.txt"}}));

  const auto ended = as<provider::ToolResult>(
      read({{"type", "tool_result"}, {"id", "call_5"}, {"toolId", "Create"}, {"isError", false}, {"value", "ok"}}));
  EXPECT_EQ(ended.item_id, "call_5");
  EXPECT_EQ(ended.payload["status"], "completed");
  EXPECT_EQ(ended.payload["aggregatedOutput"], "ok");

  // Copilot names its call inside "data"; the streamed arguments start nothing.
  EXPECT_EQ(as<provider::ToolStarted>(
                read({{"type", "tool.execution_start"}, {"id", "e1"}, {"data", {{"toolCallId", "call_9"}}}}))
                .item_id,
            "call_9");
  EXPECT_TRUE(is<provider::RawRecord>(
      read({{"type", "assistant.tool_call_delta"}, {"id", "e0"}, {"data", {{"toolCallId", "call_9"}}}})));
}

TEST(GenericStreamMarks, APromptEchoIsTheUsersMessage) {
  const json echo = {{"type", "message"}, {"role", "user"}, {"id", "u1"}, {"text", "Create the file a.txt"}};
  const auto user = as<provider::UserMessage>(read(echo));
  EXPECT_EQ(user.text, "Create the file a.txt");
  EXPECT_EQ(user.item_id, "u1");
  EXPECT_EQ(as<provider::UserMessage>(read(echo, {.stream = {.prompt_echo = PromptEcho::user_role}})).text,
            "Create the file a.txt");
  EXPECT_EQ(as<provider::AssistantMessage>(read({{"type", "message"}, {"role", "assistant"}, {"text", "Done."}})).text,
            "Done.");
}

TEST(GenericStreamMarks, AClosingMessageThatRepeatsTheStreamIsKeptOnlyByARun) {
  const json closing = {{"type", "message_end"},
                        {"message",
                         {{"role", "assistant"},
                          {"content", {{{"type", "text"}, {"text", "Done "}}, {{"type", "text"}, {"text", "now."}}}},
                          {"stopReason", "stop"}}}};
  EXPECT_TRUE(is<provider::RawRecord>(read(closing)));
  EXPECT_TRUE(is<provider::RawRecord>(
      read(closing, {.stream = {.repeated_final_message = RepeatedFinalMessage::message_end}})));
  EXPECT_EQ(as<provider::AssistantMessage>(read(closing, {.keeps_repeated_final_message = true})).text, "Done now.");
  EXPECT_EQ(
      as<provider::AssistantMessage>(read(closing, {.stream = {.repeated_final_message = RepeatedFinalMessage::none}}))
          .text,
      "Done now.");

  json aborted = closing;
  aborted["message"]["stopReason"] = "error";
  aborted["message"]["errorMessage"] = "Connection lost.";
  EXPECT_EQ(as<provider::AgentError>(read(aborted)).message, "Connection lost.");
}

}  // namespace
}  // namespace brindlemoor::agent_output
