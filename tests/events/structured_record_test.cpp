#include "events/structured_record.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <string>

#include "events/usage_payload.hpp"

namespace brindlemoor::events {
namespace {

using nlohmann::json;
namespace provider = agent_output::provider;

struct Normalised {
  CanonicalEvent event;
  bool provider_error = false;
};

Normalised normalise(ProviderEvent item, const json& record = nullptr) {
  Normalised out;
  out.event =
      normalize_structured_record(out.provider_error, "r1", "T", {ProviderEventOrigin::codex, std::move(item)}, record);
  return out;
}

Normalised normalise_unknown(json value) {
  Normalised out;
  out.event = normalize_structured_record(out.provider_error, "r1", "T", {ProviderEventOrigin::none, std::move(value)},
                                          nullptr);
  return out;
}

TEST(StructuredRecord, UsageGetsTokenCountsAndCost) {
  const json usage = json::parse(
      R"({"usage":{"input_tokens":10,"output_tokens":4,"cache_read_input_tokens":2},"total_cost_usd":0.5})");
  const auto [event, flagged] = normalise(provider::Usage{usage});
  EXPECT_EQ(canonical_event_kind_name(event.kind), "usage-updated");
  EXPECT_EQ(*event.title, "Usage");
  EXPECT_FALSE(event.status);
  json expected = usage;
  expected.update(json{{"inputTokens", 10}, {"outputTokens", 4}, {"cachedTokens", 2}, {"costUsd", 0.5}});
  EXPECT_EQ(event.payload, expected);
  EXPECT_FALSE(flagged);
}

TEST(StructuredRecord, UsagePayloadCases) {
  EXPECT_EQ(normalize_structured_payload(json::parse(R"({"a":{"input":3},"b":{"input":4}})"))["inputTokens"], 7);
  EXPECT_EQ(normalize_structured_payload(json::parse(R"({"input":3,"usage":{"input_tokens":10}})"))["inputTokens"], 3);
  EXPECT_EQ(normalize_structured_payload(5), (json{{"provider", 5}}));
  EXPECT_FALSE(normalize_structured_payload(json::parse(R"({"cost":-1})")).contains("costUsd"));
  EXPECT_FALSE(normalize_structured_payload(json::parse(R"({"cost":"1"})")).contains("costUsd"));
  EXPECT_EQ(normalize_structured_payload(json::parse(R"({"stats":{"tokens":{"prompt":6}}})"))["inputTokens"], 6);

  const auto max = std::numeric_limits<std::int64_t>::max();
  const json huge = {{"a", {{"output", max}}}, {"b", {{"output", 1}}}};
  EXPECT_EQ(normalize_structured_payload(huge)["outputTokens"], max);
}

TEST(StructuredRecord, AProviderErrorInTheRecordWinsOverTheItem) {
  const json record = {{"type", "error"}, {"message", "boom"}, {"api_key", "k"}};
  const auto [event, flagged] = normalise(provider::AssistantMessage{"hello", "m1"}, record);
  EXPECT_EQ(canonical_event_kind_name(event.kind), "turn-failed");
  EXPECT_EQ(*event.title, "Agent error");
  EXPECT_EQ(*event.text, "boom");
  EXPECT_EQ(event.payload["api_key"], "[redacted]");
  EXPECT_FALSE(event.item_id);
  EXPECT_TRUE(flagged);
}

TEST(StructuredRecord, MapsTheVariants) {
  struct Case {
    const char* name;
    ProviderEvent item;
    const char* kind;
    std::optional<std::string> title;
    std::optional<std::string> status;
  };
  const std::vector<Case> cases = {
      {"interrupted", provider::TurnInterrupted{"th", "t1"}, "runtime", "Turn stopped", "interrupted"},
      {"turn started", provider::TurnStarted{"th", "t1"}, "turn-started", "Turn started", "running"},
      {"web search", provider::ActivityStarted{"i1", "web_search", json::object()}, "tool-started", "Activity",
       "running"},
      {"mcp call done", provider::ActivityCompleted{"i1", "mcp_tool_call", 1}, "tool-result", "Activity", "completed"},
      {"reasoning summary", provider::ActivityStarted{"i1", "reasoning_summary", 1}, "runtime", "Provider activity",
       std::nullopt},
      {"no item type", provider::ActivityStarted{"i1", std::nullopt, 1}, "runtime", "Provider activity", std::nullopt},
      {"delta", provider::AssistantDelta{"x", "i"}, "assistant-delta", std::nullopt, "streaming"},
      {"tool failed", provider::ToolResult{"i", json{{"isError", true}}}, "tool-result", "Command", "failed"},
      {"status Failed", provider::ToolResult{"i", json{{"status", "Failed"}}}, "tool-result", "Command", "completed"},
      {"nested status", provider::ToolResult{"i", json{{"item", {{"status", "failed"}}}}}, "tool-result", "Command",
       "completed"},
      {"rpc ok", provider::RpcResponse{7, json::object(), std::nullopt}, "runtime", "Provider response", std::nullopt},
      {"rpc error", provider::RpcResponse{7, std::nullopt, json{{"message", "no"}}}, "turn-failed", "Agent error",
       "failed"},
      {"raw", provider::RawRecord{json{{"foo", 1}}}, "runtime", "Provider event", std::nullopt},
  };
  for (const auto& c : cases) {
    const auto [event, flagged] = normalise(c.item);
    EXPECT_EQ(canonical_event_kind_name(event.kind), c.kind) << c.name;
    EXPECT_EQ(event.title, c.title) << c.name;
    EXPECT_EQ(event.status, c.status) << c.name;
    EXPECT_EQ(flagged, event.kind == CanonicalEventKind::TurnFailed) << c.name;
    EXPECT_EQ(event.run_id, "r1");
    EXPECT_EQ(event.id.size(), 36u);
  }
  EXPECT_EQ(normalise(provider::TurnInterrupted{"th", "t1"}).event.turn_id, "t1");
  EXPECT_EQ(normalise(provider::SessionStarted{"th"}).event.payload, (json{{"threadId", "th"}}));
}

TEST(StructuredRecord, AFailedToolCarriesItsReason) {
  const struct {
    const char* name;
    json payload;
    std::optional<std::string> text;
  } cases[] = {
      {"the reader's reason", {{"status", "failed"}, {"error", "Permission denied."}}, "Permission denied."},
      {"an error object", {{"status", "failed"}, {"error", {{"message", "No."}}}}, "No."},
      {"a flagged result's content",
       {{"isError", true}, {"content", {{{"type", "text"}, {"text", "File not found."}}}}},
       "File not found."},
      {"a failure without words", {{"status", "failed"}}, std::nullopt},
      {"a success keeps no text", {{"status", "completed"}, {"output", "ok"}}, std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(normalise(provider::ToolResult{"i", c.payload}).event.text, c.text) << c.name;
  }

  const json declined{{"type", "command_execution"}, {"status", "declined"}, {"aggregated_output", "Not allowed."}};
  const auto ended = normalise(provider::ActivityCompleted{"i", "command_execution", declined}).event;
  EXPECT_EQ(ended.status, "failed");
  EXPECT_EQ(ended.text, "Not allowed.");
  EXPECT_EQ(normalise(provider::ActivityStarted{"i", "command_execution", declined}).event.status, "running");
}

TEST(StructuredRecord, ApprovalsAndUnnormalisedRecords) {
  const auto approval = normalise(provider::ApprovalRequested{json::array({1, 2}), json(7)}).event;
  EXPECT_EQ(approval.payload, (json{{"value", {1, 2}}, {"requestId", 7}}));
  EXPECT_EQ(*approval.status, "waiting-input");

  const auto object = normalise_unknown(json{{"foo", 1}}).event;
  EXPECT_EQ(*object.title, "Provider event");
  EXPECT_FALSE(object.text);
  EXPECT_EQ(object.payload, (json{{"foo", 1}}));
  const auto text = normalise_unknown("hello").event;
  EXPECT_EQ(*text.text, "hello");
  EXPECT_EQ(text.payload, (json{{"value", "hello"}}));
  const auto [error, flagged] = normalise_unknown(json{{"type", "failed"}, {"error", "bad"}});
  EXPECT_EQ(*error.title, "Agent error");
  EXPECT_TRUE(flagged);
}

TEST(StructuredRecord, CutsLongTexts) {
  const auto event = normalise(provider::AssistantMessage{std::string(2'000'001, 'a'), std::nullopt}).event;
  EXPECT_EQ(event.text->size(), 2'000'000u);
}

}  // namespace
}  // namespace brindlemoor::events
