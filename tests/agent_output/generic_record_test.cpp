#include "agent_output/generic_record.hpp"

#include <gtest/gtest.h>

#include <string>

#include "agent_output/bounded_value.hpp"
#include "agent_output/goose_record.hpp"
#include "agent_output_test_support.hpp"

namespace brindlemoor::agent_output {
namespace {

using nlohmann::json;
using namespace test;

std::vector<ProviderEvent> goose(const json& record) {
  auto events = normalize_goose_record(record);
  EXPECT_TRUE(events) << record.dump();
  return events ? std::move(*events) : std::vector<ProviderEvent>{};
}

ProviderEvent generic(const json& line) { return parse_generic_agent_event(bound_generic_value(line)); }

TEST(GooseRecord, MapsTheThreeTypes) {
  const auto complete = goose({{"type", "complete"}, {"total_tokens", 5}});
  ASSERT_EQ(complete.size(), 2u);
  EXPECT_TRUE(is<provider::Usage>(complete[0]));
  EXPECT_TRUE(is<provider::TurnCompleted>(complete[1]));

  EXPECT_TRUE(
      goose({{"type", "message"}, {"message", {{"role", "user"}, {"content", {{{"type", "text"}, {"text", "hi"}}}}}}})
          .empty());
  const json hidden = {{"type", "message"},
                       {"message",
                        {{"role", "assistant"},
                         {"metadata", {{"userVisible", false}}},
                         {"content", {{{"type", "text"}, {"text", "hi"}}, {{"type", "toolRequest"}, {"id", "t"}}}}}}};
  const auto tool_only = goose(hidden);
  ASSERT_EQ(tool_only.size(), 1u);
  EXPECT_EQ(as<provider::ToolStarted>(tool_only[0]).payload,
            json::parse(R"({"input":null,"name":null,"status":"inProgress","type":"tool"})"));

  const auto failed =
      goose({{"type", "message"},
             {"message", {{"content", {{{"type", "toolResponse"}, {"toolResult", {{"status", "error"}}}}}}}}});
  ASSERT_EQ(failed.size(), 1u);
  EXPECT_EQ(as<provider::ToolResult>(failed[0]).payload,
            json::parse(R"({"isError":true,"output":"","status":"failed","type":"tool"})"));

  EXPECT_FALSE(normalize_goose_record({{"type", "message"}, {"message", {{"role", "assistant"}}}}));
  EXPECT_FALSE(normalize_goose_record({{"type", "other"}}));
  EXPECT_FALSE(normalize_goose_record(json::array()));
}

TEST(GenericRecord, ReadsLinesAndRefusals) {
  const auto prose = normalize_generic_record("  just some prose  ");
  ASSERT_TRUE(prose);
  EXPECT_FALSE(prose->session_id);
  EXPECT_EQ(as<provider::AssistantMessage>(prose->event).text, "just some prose");

  // Nested far beyond the reader's limit: read as prose, never walked.
  const std::string deep = std::string(100'000, '[') + std::string(100'000, ']');
  const auto nested = normalize_generic_record(deep);
  ASSERT_TRUE(nested);
  EXPECT_EQ(as<provider::AssistantMessage>(nested->event).text.size(), 131'072u);

  EXPECT_EQ(normalize_generic_record(std::string(1'048'577, 'a')).error(), GenericRecordRefusal::TooLong);
  EXPECT_EQ(normalize_generic_record("\xFF").error(), GenericRecordRefusal::NotUtf8);
  EXPECT_EQ(normalize_generic_record(" \t\r\n").error(), GenericRecordRefusal::Blank);

  const auto session = normalize_generic_record(R"({"type":"session.created","sessionId":"s-1"})");
  ASSERT_TRUE(session);
  EXPECT_EQ(session->session_id, "s-1");
  EXPECT_EQ(as<provider::SessionStarted>(session->event).thread_id, "s-1");
  EXPECT_FALSE(extract_generic_session_id({{"sessionId", std::string(257, 'a')}}));
  EXPECT_FALSE(extract_generic_session_id({{"sessionId", "a b"}}));
}

TEST(GenericRecord, AWrappedEventKnownByItsTypeAloneKeepsOnlyItsType) {
  const auto raw =
      as<provider::RawRecord>(generic({{"type", "event"}, {"event", {{"type", "turn_end"}, {"turn", 2}}}}));
  EXPECT_EQ(raw.value.dump(), R"({"type":"turn_end"})");
}

TEST(GenericRecord, Dialects) {
  EXPECT_EQ(as<provider::TurnStarted>(generic({{"type", "turn.started"}, {"id", "t1"}})).turn_id, "t1");
  EXPECT_TRUE(is<provider::TurnCompleted>(generic({{"type", "turn.completed"}})));
  EXPECT_TRUE(is<provider::AssistantMessage>(generic({{"type", "turn"}, {"text", "x"}})));
  EXPECT_TRUE(is<provider::RawRecord>(generic({{"type", "turn"}})));
  EXPECT_EQ(as<provider::ToolResult>(generic({{"type", "Tool.Call"}, {"status", "Done"}})).payload["status"],
            "completed");

  EXPECT_EQ(as<provider::AgentError>(generic({{"type", "result"}, {"subtype", "max_turns"}})).message,
            "Command Code failed.");
  EXPECT_EQ(as<provider::AgentError>(generic({{"type", "result"}, {"result", {{"denied_actions", {"rm"}}}}})).message,
            "The agent could not complete this turn because headless tool permissions were denied. Review the CLI's "
            "permissions and retry.");
  EXPECT_EQ(as<provider::AgentError>(
                generic({{"type", "message_end"}, {"message", {{"role", "assistant"}, {"stopReason", "aborted"}}}}))
                .message,
            "The provider could not complete this reply.");
  const auto error = as<provider::AgentError>(generic({{"type", "message"}, {"error", "bad"}, {"code", 1.5}}));
  EXPECT_FALSE(error.code);
  EXPECT_EQ(error.message, "bad");

  const json edit = {
      {"type", "file.edit"},
      {"input", {{"path", "a.txt"}, {"diff", "--- a/a.txt\n+++ b/a.txt\n+one\n+two\n-old"}, {"additions", 9}}}};
  const auto change = as<provider::FileChange>(generic(edit));
  EXPECT_EQ(change.payload["changes"][0]["additions"], 2);
  EXPECT_EQ(change.payload["changes"][0]["deletions"], 1);
  EXPECT_FALSE(as<provider::FileChange>(generic({{"type", "file.edit"}})).payload.contains("changes"));
  EXPECT_EQ(as<provider::FileChange>(generic({{"type", "write"}, {"path", "p"}, {"operation", "CREATE"}}))
                .payload["changes"][0]["kind"],
            "create");

  // The OpenCode shape goes to the OpenCode reader.
  EXPECT_EQ(as<provider::AssistantDelta>(
                generic({{"type", "text"}, {"sessionID", "ses_1"}, {"part", {{"type", "text"}, {"text", "hi"}}}}))
                .text,
            "hi");
}

TEST(GenericRecord, UnwrapsNestedAgentEventsWithoutRecursion) {
  json line = {{"type", "turn.started"}, {"id", "deep"}};
  for (int i = 0; i < 100'000; ++i) {
    json wrapper = json::object();
    wrapper["type"] = "agent_event";
    wrapper["event"] = std::move(line);
    line = std::move(wrapper);
  }
  EXPECT_EQ(as<provider::TurnStarted>(parse_generic_agent_event(line)).turn_id, "deep");
}

TEST(GenericRecord, RecordedTranscripts) {
  std::vector<ProviderEvent> events;
  for (const auto& line : transcript_lines("goose/stream.jsonl")) {
    auto taken = normalize_goose_record(json::parse(line));
    ASSERT_TRUE(taken) << line;
    for (auto& event : *taken) events.push_back(std::move(event));
  }
  const auto index = [](auto variant) { return ProviderEvent(variant).index(); };
  std::vector<std::size_t> kinds;
  for (const auto& event : events) kinds.push_back(event.index());
  EXPECT_EQ(kinds, (std::vector<std::size_t>{index(provider::Reasoning{}), index(provider::AssistantDelta{}),
                                             index(provider::ToolStarted{}), index(provider::ToolResult{}),
                                             index(provider::ApprovalRequested{}), index(provider::RawRecord{}),
                                             index(provider::Usage{}), index(provider::TurnCompleted{})}));
  EXPECT_EQ(as<provider::ToolResult>(events[3]).payload["output"], "README.md\nsrc");

  kinds.clear();
  for (const auto& line : transcript_lines("generic/dialects.jsonl")) {
    auto read = normalize_generic_record(line);
    ASSERT_TRUE(read) << line;
    kinds.push_back(read->event.index());
  }
  // The closing "message_end" repeats what its deltas streamed: a thread has
  // its answer already, a run keeps it as the answer.
  EXPECT_EQ(kinds,
            (std::vector<std::size_t>{
                index(provider::SessionUpdated{}), index(provider::AssistantDelta{}), index(provider::ToolStarted{}),
                index(provider::ToolResult{}), index(provider::ToolStarted{}), index(provider::ToolResult{}),
                index(provider::RawRecord{}), index(provider::Reasoning{}), index(provider::TurnStarted{}),
                index(provider::AssistantMessage{}), index(provider::ToolResult{}), index(provider::FileChange{}),
                index(provider::ApprovalRequested{}), index(provider::Usage{}), index(provider::TurnCompleted{})}));
  const auto kept =
      normalize_generic_record(transcript_lines("generic/dialects.jsonl")[6], {.keeps_repeated_final_message = true});
  ASSERT_TRUE(kept);
  EXPECT_EQ(as<provider::AssistantMessage>(kept->event).text, "Done reading.");
}

}  // namespace
}  // namespace brindlemoor::agent_output
