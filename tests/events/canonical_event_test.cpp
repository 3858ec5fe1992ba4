#include <gtest/gtest.h>

#include <limits>
#include <string>

#include <nlohmann/json.hpp>

#include "agent_output/json_operations.hpp"
#include "events/canonical_event.hpp"
#include "events/event_json.hpp"

namespace brindlemoor::events {
namespace {

using namespace agent_output;
using nlohmann::json;

TEST(CanonicalEvent, ReadyMadeEvents) {
  const auto malformed = malformed_output_event("r1", "2025-03-01T12:00:00.123Z");
  EXPECT_EQ(malformed.kind, CanonicalEventKind::Runtime);
  EXPECT_EQ(malformed.payload.dump(), R"({"code":"malformed-json"})");
  EXPECT_EQ(*malformed.title, "Output unavailable");
  EXPECT_EQ(*malformed.text, "One structured activity entry could not be displayed.");
  EXPECT_EQ(malformed.id.size(), 36u);
  EXPECT_EQ(malformed.sequence, 0);

  std::string long_text;
  for (int i = 0; i < 2'000'001; ++i) long_text += i % 2 == 0 ? "\u20AC" : "a";
  const auto plain = plain_text_response_event("r1", "T", long_text);
  EXPECT_EQ(plain.kind, CanonicalEventKind::AssistantMessage);
  EXPECT_EQ(*plain.title, "Agent response");
  EXPECT_EQ(plain.text->size(), 1'000'000u * 3 + 1'000'000u);
  EXPECT_TRUE(plain.payload.empty());
}

TEST(CanonicalEvent, JsonFormHasTheTwelveKeys) {
  auto event = malformed_output_event("r1", "T");
  event.payload = {{"b", 1}, {"a", 2}};
  const auto written = write_canonical_event<json>(event);
  EXPECT_EQ(written.size(), 12u);
  EXPECT_EQ(written["kind"], "runtime");
  EXPECT_TRUE(written["itemId"].is_null());
  EXPECT_EQ(written["payload"].dump(), R"({"a":2,"b":1})");
}

TEST(JsonOperations, FirstStringFieldAndObjects) {
  const json record = {{"sessionID", 7}, {"session_id", "s1"}};
  EXPECT_EQ(json_first_string_field(record, {"sessionID", "sessionId", "session_id"}), "s1");
  EXPECT_EQ(json_first_string_field(json("s1"), {"sessionID"}), std::nullopt);
  EXPECT_EQ(json_first_string_field(json{{"a", ""}}, {"a"}), "");
  EXPECT_EQ(json_value_as_object(3), (json{{"value", 3}}));
  EXPECT_EQ(json_value_as_object(json{{"a", 1}}), (json{{"a", 1}}));
  EXPECT_EQ(single_entry_object("k", json::array()), (json{{"k", json::array()}}));
  EXPECT_EQ(json_value_as_integer(json(-3)), -3);
  EXPECT_EQ(json_value_as_integer(json(1.0)), std::nullopt);
  EXPECT_EQ(json_value_as_integer(json(std::numeric_limits<std::uint64_t>::max())), std::nullopt);
}

TEST(JsonOperations, CollectValueText) {
  EXPECT_EQ(collect_value_text(json::parse(R"([{"text":"a"},"",{"output":"b"}])")), "a\nb");
  EXPECT_EQ(collect_value_text(json::parse(R"({"error":"","content":"x"})")), "");
  EXPECT_EQ(collect_value_text(json::parse(R"({"message":{"text":"deep"}})")), "deep");
  EXPECT_EQ(collect_value_text(5), "");
  EXPECT_EQ(collect_value_text(json{{"other", "x"}}), "");
}

TEST(JsonOperations, TextOperations) {
  EXPECT_EQ(remove_chars("thread/tokenusage.updated", '/', '.', '_', '-'), "threadtokenusageupdated");
  EXPECT_EQ(replace_chars("command_execution-x", '_', '-', ""), "commandexecutionx");
  EXPECT_EQ(replace_chars("a\r\nb\u00E9", '\r', '\n', " "), "a  b\u00E9");
  EXPECT_EQ(normalize_activity_word("Turn-Failed.\u00C9"), "turn_failed.\u00C9");

  const std::string exact(131'072, 'a');
  EXPECT_EQ(clip_event_text(exact), exact);
  const std::string wide = std::string(131'071, 'a') + "\u20AC";
  EXPECT_EQ(clip_event_text(wide), std::string(131'071, 'a'));
}

TEST(JsonOperations, DetectProviderError) {
  const std::vector<std::pair<const char*, bool>> cases = {
      {R"({"type":"Turn-Failed"})", true},
      {R"({"type":"result","error":false})", true},
      {R"({"event":"error"})", true},
      {R"({"type":"run_end","isError":true})", true},
      {R"({"type":"x","providerError":true})", true},
      {R"({"type":"result","is_error":false})", false},
      {R"({"type":"message","error":"x"})", false},
      {R"({"type":5})", false},
      {R"({"type":"result","error":null})", false},
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(detect_provider_error(json::parse(text)), expected) << text;
}

}  // namespace
}  // namespace brindlemoor::events
