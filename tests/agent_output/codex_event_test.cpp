#include "agent_output/codex_event.hpp"

#include <gtest/gtest.h>

#include <string>

#include "agent_output_test_support.hpp"

namespace brindlemoor::agent_output {
namespace {

using nlohmann::json;
using namespace test;

ProviderEvent codex(const json& message) {
  auto event = normalize_codex_event(message.dump());
  EXPECT_TRUE(event) << message.dump();
  return event ? std::move(*event) : ProviderEvent(provider::RawRecord{});
}

TEST(CodexEvent, ApplicationServerMessages) {
  const auto started = as<provider::ToolStarted>(
      codex({{"method", "item/started"},
             {"params", {{"item", {{"id", "c1"}, {"type", "command_execution"}, {"command", "ls"}}}}}}));
  EXPECT_EQ(started.item_id, "c1");
  EXPECT_EQ(started.payload,
            json::parse(R"({"item":{"command":"ls","status":"inProgress","type":"commandExecution"}})"));

  const auto completed = as<provider::ActivityCompleted>(
      codex({{"method", "item/completed"},
             {"params", {{"item", {{"id", "a1"}, {"type", "agentMessage"}, {"text", "done"}}}}}}));
  EXPECT_EQ(completed.item_id, "a1");
  EXPECT_EQ(completed.item_type, "agentMessage");

  for (const char* key : {"itemId", "item_id"}) {
    const auto delta = as<provider::AssistantMessage>(
        codex({{"method", "Item/AgentMessage/Delta"}, {"params", {{key, "m1"}, {"delta", "Hel"}}}}));
    EXPECT_EQ(delta.text, "Hel");
    EXPECT_EQ(delta.item_id, "m1");
  }
  const auto turn = as<provider::TurnStarted>(
      codex({{"method", "turn/started"}, {"params", {{"thread", {{"id", "t1"}}}, {"turn", {{"id", "u1"}}}}}}));
  EXPECT_EQ(turn.thread_id, "t1");
  EXPECT_EQ(turn.turn_id, "u1");

  const auto error =
      as<provider::AgentError>(codex({{"method", "error"}, {"params", {{"code", -32000}, {"message", "boom"}}}}));
  EXPECT_EQ(error.code, -32000);
  EXPECT_EQ(error.message, "boom");
  const auto other = as<provider::AgentError>(codex({{"method", "something/else"}, {"error", "plain"}}));
  EXPECT_FALSE(other.code);
  EXPECT_EQ(other.message, "");
  for (const json& code : {json(1.5), json(9'223'372'036'854'775'808ULL)}) {
    EXPECT_FALSE(as<provider::AgentError>(codex({{"method", "error"}, {"params", {{"code", code}}}})).code);
  }
  EXPECT_EQ(
      as<provider::AgentError>(codex(json::parse(R"({"method":"error","params":{"code":-9223372036854775808}})"))).code,
      std::numeric_limits<std::int64_t>::min());

  const auto approval = as<provider::ApprovalRequested>(
      codex({{"id", 4}, {"method", "item/commandExecution/requestApproval"}, {"params", {{"itemId", "c2"}}}}));
  EXPECT_EQ(approval.request_id, json(4));
  EXPECT_TRUE(is<provider::RawRecord>(codex({{"method", "item/fileChange/outputDelta"}, {"params", json::object()}})));
}

TEST(CodexEvent, ResponsesAndFallbacks) {
  const auto response = as<provider::RpcResponse>(codex({{"id", 7}, {"result", json::object()}}));
  EXPECT_EQ(response.id, 7);
  EXPECT_EQ(response.result, json::object());
  EXPECT_FALSE(response.error);
  EXPECT_TRUE(is<provider::RawRecord>(codex({{"id", 7}, {"result", json::object()}, {"method", "x"}})));
  EXPECT_TRUE(is<provider::RawRecord>(codex(json::array({1}))));
  EXPECT_TRUE(is<provider::RawRecord>(codex(5)));
  EXPECT_TRUE(is<provider::RawRecord>(codex({{"type", "item.updated"}, {"item", {{"id", "a"}}}})));
}

TEST(CodexEvent, TypedRecords) {
  const auto message = as<provider::AssistantMessage>(
      codex({{"type", "item.completed"}, {"item", {{"id", "a1"}, {"type", "agent_message"}, {"text", "done"}}}}));
  EXPECT_EQ(message.text, "done");
  EXPECT_EQ(message.item_id, "a1");
  const auto change = as<provider::FileChange>(
      codex({{"type", "item.started"},
             {"item", {{"id", "f1"}, {"type", "file_change"}, {"changes", {{{"path", "a"}, {"kind", "add"}}}}}}}));
  EXPECT_EQ(change.payload["item"]["status"], "inProgress");
  EXPECT_EQ(change.payload["item"]["changes"][0]["kind"], "add");
  EXPECT_EQ(as<provider::SessionStarted>(codex({{"type", "thread.started"}, {"thread_id", "th"}})).thread_id, "th");
  EXPECT_EQ(as<provider::AgentError>(codex({{"type", "error"}, {"message", "gone"}})).message, "gone");
}

TEST(CodexEvent, UnreadableMessagesGiveNoEvent) {
  const std::vector<std::pair<std::string, CodexNoEvent>> cases = {
      {std::string(1'048'577, '{'), CodexNoEvent::TooLong},
      {"", CodexNoEvent::Unreadable},
      {"   ", CodexNoEvent::Unreadable},
      {"plain text", CodexNoEvent::Unreadable},
      {"\xC3", CodexNoEvent::Unreadable},
      {std::string(100'000, '[') + std::string(100'000, ']'), CodexNoEvent::Unreadable},
  };
  for (const auto& [message, reason] : cases) {
    auto event = normalize_codex_event(message);
    ASSERT_FALSE(event) << message.substr(0, 20);
    EXPECT_EQ(event.error(), reason) << message.substr(0, 20);
  }
  const std::string exact = "[" + std::string(1'048'574, ' ') + "]";
  EXPECT_TRUE(normalize_codex_event(exact));
  EXPECT_TRUE(normalize_codex_event("{\"id\":1,\"result\":null}\r\n"));
}

TEST(CodexEvent, MasksSecretsBeforeReading) {
  const auto approval = as<provider::ApprovalRequested>(
      codex({{"id", 1},
             {"method", "approvalRequested"},
             {"params", {{"command", "curl -H 'Authorization: Bearer abc'"}, {"x-api-key", "k"}}}}));
  EXPECT_EQ(approval.value["command"], "curl -H 'Authorization: Bearer [redacted]'");
  EXPECT_EQ(approval.value["x-api-key"], "[redacted]");
}

TEST(CodexEvent, RecordedTranscripts) {
  std::vector<std::size_t> exec;
  std::vector<ProviderEvent> events;
  for (const auto& line : transcript_lines("codex/exec.jsonl")) {
    auto event = normalize_codex_event(line);
    ASSERT_TRUE(event) << line;
    exec.push_back(event->index());
    events.push_back(std::move(*event));
  }
  const auto index = [](auto variant) { return ProviderEvent(variant).index(); };
  EXPECT_EQ(exec, (std::vector<std::size_t>{index(provider::SessionStarted{}), index(provider::TurnStarted{}),
                                            index(provider::Reasoning{}), index(provider::ToolStarted{}),
                                            index(provider::ToolResult{}), index(provider::FileChange{}),
                                            index(provider::FileChange{}), index(provider::AssistantMessage{}),
                                            index(provider::TurnCompleted{}), index(provider::AgentError{})}));
  EXPECT_EQ(as<provider::ToolResult>(events[4]).payload["item"]["aggregatedOutput"], "README.md\nsrc\n");

  std::vector<std::size_t> server;
  events.clear();
  for (const auto& line : transcript_lines("codex/app_server.jsonl")) {
    auto event = normalize_codex_event(line);
    ASSERT_TRUE(event) << line;
    server.push_back(event->index());
    events.push_back(std::move(*event));
  }
  EXPECT_EQ(server, (std::vector<std::size_t>{index(provider::RpcResponse{}), index(provider::SessionStarted{}),
                                              index(provider::TurnStarted{}), index(provider::ToolStarted{}),
                                              index(provider::ToolProgress{}), index(provider::ToolResult{}),
                                              index(provider::ApprovalRequested{}), index(provider::AssistantMessage{}),
                                              index(provider::RawRecord{}), index(provider::ActivityCompleted{}),
                                              index(provider::TurnCompleted{}), index(provider::RpcResponse{})}));
  EXPECT_EQ(as<provider::ApprovalRequested>(events[6]).value["command"],
            "curl -H 'Authorization: Bearer [redacted]' https://example.com");
}

}  // namespace
}  // namespace brindlemoor::agent_output
