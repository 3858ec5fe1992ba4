#include "agent_output/claude_stream.hpp"

#include <gtest/gtest.h>

#include <string>

#include "agent_output_test_support.hpp"

namespace brindlemoor::agent_output {
namespace {

using nlohmann::json;
using namespace test;

std::vector<ProviderEvent> read(const json& line, ClaudeStreams& streams) {
  auto events = normalize_claude_event(line.dump(), streams);
  EXPECT_TRUE(events) << line.dump();
  return events ? std::move(*events) : std::vector<ProviderEvent>{};
}

ProviderEvent read_one(const json& line, ClaudeStreams& streams) {
  auto events = read(line, streams);
  EXPECT_EQ(events.size(), 1u) << line.dump();
  return events.empty() ? ProviderEvent(provider::RawRecord{}) : std::move(events.front());
}

json stream_event(json event, json parent = nullptr) {
  return {{"type", "stream_event"}, {"event", std::move(event)}, {"parent_tool_use_id", std::move(parent)}};
}

json text_delta(json index, std::string text, const char* type = "text_delta") {
  return stream_event(
      {{"type", "content_block_delta"}, {"index", std::move(index)}, {"delta", {{"type", type}, {"text", text}}}});
}

TEST(ClaudeStream, StreamedTextKeepsTheItemIdOfItsMessageAndBlock) {
  ClaudeStreams streams;
  EXPECT_TRUE(is<provider::RawRecord>(
      read_one(stream_event({{"type", "message_start"}, {"message", {{"id", "m1"}}}}), streams)));
  const auto first = as<provider::AssistantMessage>(read_one(text_delta(0, "Hi"), streams));
  EXPECT_EQ(first.text, "Hi");
  EXPECT_EQ(first.item_id, "m1:0");
  EXPECT_EQ(as<provider::AssistantMessage>(read_one(text_delta(0, " there"), streams)).item_id, "m1:0");
  EXPECT_TRUE(is<provider::RawRecord>(read_one(stream_event({{"type", "message_stop"}}), streams)));
  EXPECT_TRUE(streams.empty());

  EXPECT_EQ(as<provider::AssistantMessage>(read_one(text_delta(2, "x"), streams)).item_id, "2");
  EXPECT_EQ(as<provider::AssistantMessage>(read_one(text_delta(-1, "x"), streams)).item_id, "-1");
  EXPECT_EQ(as<provider::Reasoning>(read_one(text_delta(0, "hm", "thinking_delta"), streams)).item_id, "0");
  EXPECT_FALSE(as<provider::AssistantMessage>(read_one(text_delta(1.5, "x"), streams)).item_id);
  EXPECT_TRUE(is<provider::RawRecord>(read_one(text_delta(0, "{", "input_json_delta"), streams)));

  // A sub-agent's stream is keyed by its parent tool call, never by "root".
  read_one(stream_event({{"type", "message_start"}, {"message", {{"id", "root-msg"}}}}), streams);
  read_one(stream_event({{"type", "message_start"}, {"message", {{"id", "sub"}}}}, "toolu_9"), streams);
  json sub_delta = text_delta(3, "y");
  sub_delta["parent_tool_use_id"] = "toolu_9";
  EXPECT_EQ(as<provider::AssistantMessage>(read_one(sub_delta, streams)).item_id, "sub:3");
}

TEST(ClaudeStream, ResultLinesGiveUsageThenTheTurnsEnd) {
  ClaudeStreams streams;
  const json failed = {{"type", "result"},
                       {"subtype", "error_max_turns"},
                       {"session_id", "s1"},
                       {"usage", {{"input_tokens", 5}}},
                       {"total_cost_usd", 0.5}};
  const auto events = read(failed, streams);
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(as<provider::Usage>(events[0]).value, (json{{"costUsd", 0.5}, {"input_tokens", 5}}));
  const auto& turn = as<provider::TurnFailed>(events[1]);
  EXPECT_EQ(turn.thread_id, "s1");
  EXPECT_EQ(turn.error, "Claude Code stopped: error max turns");

  EXPECT_EQ(
      as<provider::TurnFailed>(read_one({{"type", "result"}, {"is_error", true}, {"errors", {"a", 1, "b"}}}, streams))
          .error,
      "a\nb");
  EXPECT_EQ(as<provider::TurnFailed>(
                read_one({{"type", "result"}, {"is_error", true}, {"errors", {"a"}}, {"result", "boom"}}, streams))
                .error,
            "boom");
  EXPECT_EQ(as<provider::TurnCompleted>(read_one({{"type", "Result"}, {"session_id", "s1"}}, streams)).thread_id, "s1");
  EXPECT_EQ(as<provider::TurnFailed>(read_one({{"type", "error"}}, streams)).error, "Claude Code returned an error.");
  EXPECT_EQ(
      as<provider::SessionStarted>(read_one({{"type", "system"}, {"subtype", "init"}, {"sessionId", "s2"}}, streams))
          .thread_id,
      "s2");
  EXPECT_TRUE(is<provider::RawRecord>(read_one({{"type", "system"}, {"subtype", "Init"}}, streams)));

  auto only_usage = normalize_claude_line(failed.dump());
  ASSERT_TRUE(only_usage);
  EXPECT_TRUE(is<provider::Usage>(*only_usage));
}

TEST(ClaudeStream, UserLinesGiveOneToolResultPerBlock) {
  ClaudeStreams streams;
  const json line = {{"type", "user"},
                     {"message",
                      {{"content",
                        {{{"type", "tool_result"}, {"tool_use_id", "t1"}, {"content", "ok"}},
                         {{"type", "text"}, {"text", "between"}},
                         {{"type", "tool_result"}, {"tool_use_id", "t2"}, {"is_error", true}}}}}},
                     {"tool_use_result", {{"stdout", "ok"}}}};
  const auto events = read(line, streams);
  ASSERT_EQ(events.size(), 2u);
  const auto& first = as<provider::ToolResult>(events[0]);
  EXPECT_EQ(first.item_id, "t1");
  EXPECT_EQ(first.payload, json::parse(R"({"content":"ok","isError":false,"metadata":{"stdout":"ok"},
                                           "status":"completed","toolUseId":"t1","type":"toolResult"})"));
  EXPECT_EQ(as<provider::ToolResult>(events[1]).payload["status"], "failed");

  EXPECT_TRUE(is<provider::RawRecord>(read_one({{"type", "user"}, {"message", {{"content", "text"}}}}, streams)));
  EXPECT_TRUE(is<provider::RawRecord>(
      read_one({{"type", "assistant"}, {"message", {{"content", {{{"type", "text"}, {"text", "hi"}}}}}}}, streams)));
}

TEST(ClaudeStream, RefusesLinesThatCannotBeRead) {
  ClaudeStreams streams{{"root", "m1"}};
  const std::string nested(100'000, '[');
  const std::vector<std::pair<std::string, ClaudeLineError>> cases = {
      {std::string(1'048'577, ' '), ClaudeLineError::LineTooLong},
      {"\r\n", ClaudeLineError::InvalidJson},
      {"   ", ClaudeLineError::InvalidJson},
      {"\xFF{}", ClaudeLineError::InvalidUtf8},
      {"{} {}", ClaudeLineError::InvalidJson},
      {nested + std::string(100'000, ']'), ClaudeLineError::InvalidJson},
  };
  for (const auto& [line, error] : cases) {
    auto events = normalize_claude_event(line, streams);
    ASSERT_FALSE(events) << line.substr(0, 20);
    EXPECT_EQ(events.error(), error) << line.substr(0, 20);
  }
  EXPECT_EQ(streams.at("root"), "m1");

  std::string exact = R"({"type":"x","pad":")";
  exact += std::string(1'048'576 - exact.size() - 2, 'a') + "\"}";
  ASSERT_EQ(exact.size(), 1'048'576u);
  auto read_exact = normalize_claude_event(exact, streams);
  ASSERT_TRUE(read_exact);
  // The padding alone is over the payload bound: the record is the capped text.
  EXPECT_EQ(as<provider::RawRecord>(read_exact->front()).value.get<std::string>().size(), 131'072u);
  EXPECT_TRUE(normalize_claude_event("{\"type\":\"nothing\"}\r\n", streams));
}

TEST(ClaudeStream, RedactsCredentialsAndClipsTexts) {
  const json line = json::parse(R"({"type":"x","deep":[{"password":{"a":1},"Token":5,"api-key":"k",
      "x-api-key":"k","client_secret":"s","cookie":"c","private_key":"p","tokens":7,"author":"me"}]})");
  json expected = json::parse(R"({"type":"x","deep":[{"password":"[redacted]","Token":"[redacted]",
      "api-key":"[redacted]","x-api-key":"[redacted]","client_secret":"[redacted]","cookie":"[redacted]",
      "private_key":"[redacted]","tokens":7,"author":"me"}]})");
  EXPECT_EQ(redact_json_tree(line), expected);
  EXPECT_EQ(redact_json_tree(json(std::string(131'073, 'a'))).get<std::string>().size(), 131'072u);
}

TEST(ClaudeStream, RecordedTranscript) {
  ClaudeStreams streams;
  std::vector<ProviderEvent> events;
  for (const auto& line : transcript_lines("claude/stream.jsonl")) {
    auto read_line = normalize_claude_event(line, streams);
    ASSERT_TRUE(read_line) << line;
    for (auto& event : *read_line) events.push_back(std::move(event));
  }
  std::vector<std::size_t> kinds;
  for (const auto& event : events) kinds.push_back(event.index());
  const auto index = [](auto variant) { return ProviderEvent(variant).index(); };
  const auto raw = index(provider::RawRecord{});
  const auto text = index(provider::AssistantMessage{});
  EXPECT_EQ(kinds, (std::vector<std::size_t>{index(provider::SessionStarted{}), raw, raw, text, text, raw, raw, raw,
                                             index(provider::ToolStarted{}), index(provider::ToolResult{}),
                                             index(provider::FileChange{}), index(provider::ToolResult{}),
                                             index(provider::Usage{}), index(provider::TurnCompleted{})}));
  EXPECT_EQ(as<provider::AssistantMessage>(events[3]).item_id, "msg_01A:0");
  EXPECT_EQ(as<provider::ToolStarted>(events[8]).payload["command"], "ls");
  EXPECT_EQ(as<provider::FileChange>(events[10]).payload["changes"][0]["additions"], 2);
  EXPECT_EQ(as<provider::Usage>(events[12]).value["costUsd"], 0.0123);
  EXPECT_TRUE(streams.empty());
}

}  // namespace
}  // namespace brindlemoor::agent_output
