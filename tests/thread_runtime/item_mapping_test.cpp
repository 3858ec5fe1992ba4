#include "thread_runtime/events/item_mapping.hpp"

#include <gtest/gtest.h>

#include "thread_runtime/events/thread_event_recording.hpp"
#include "threads/thread_test_support.hpp"

namespace brindlemoor::thread_runtime {
namespace {

using events::CanonicalEventKind;
using nlohmann::json;
namespace provider = agent_output::provider;

class ItemMappingTest : public threads::test::ThreadTest {
 protected:
  ItemMappingTest() { insert(threads::test::new_thread(id_)); }

  MappingOutcome map(const agent_output::ProviderEvent& event) {
    return map_provider_event(state_map_, MappedThread{database(), id_, {}}, event);
  }
  std::size_t stored(const agent_output::ProviderEvent& event) { return map(event).events.size(); }

  std::string id_ = support::new_uuid_text();
  ThreadMappingState state_map_;
};

json command_item(std::string status, std::string output = "") {
  return {{"item",
           {{"id", "cmd-1"},
            {"type", "commandExecution"},
            {"status", std::move(status)},
            {"aggregatedOutput", std::move(output)}}}};
}

TEST_F(ItemMappingTest, RepeatedItemReportsAreStoredOncePerStateAndContent) {
  state_map_.current_turn = "turn-1";
  EXPECT_EQ(stored(provider::ToolStarted{"cmd-1", command_item("inProgress")}), 1U);
  EXPECT_EQ(stored(provider::ToolStarted{"cmd-1", command_item("inProgress")}), 0U);
  EXPECT_EQ(stored(provider::ToolStarted{"cmd-1", command_item("inProgress", "more")}), 1U);
  const auto done = map(provider::ToolResult{"cmd-1", command_item("completed", "more")});
  ASSERT_EQ(done.events.size(), 1U);
  EXPECT_EQ(done.events[0].kind, CanonicalEventKind::ToolResult);
  EXPECT_EQ(done.events[0].title, "commandExecution");
  EXPECT_EQ(done.events[0].turn_id, "turn-1");
  EXPECT_EQ(done.events[0].status, "completed");
  EXPECT_TRUE(state_map_.item_states.contains("cmd-1:terminal"));
  EXPECT_EQ(stored(provider::ToolResult{"cmd-1", command_item("completed", "more")}), 0U);
}

TEST_F(ItemMappingTest, StatusesOutsideTheTokenFormGiveWayToTheDefault) {
  struct Case {
    json status;
    std::string stored;
    CanonicalEventKind kind;
  };
  const std::vector<Case> cases{
      {std::string(33, 'a'), "inProgress", CanonicalEventKind::ToolStarted},
      {std::string(32, 'a'), std::string(32, 'a'), CanonicalEventKind::ToolStarted},
      {"in progress", "inProgress", CanonicalEventKind::ToolStarted},
      {"Declined", "Declined", CanonicalEventKind::ToolResult},
      {7, "inProgress", CanonicalEventKind::ToolStarted},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.status.dump());
    json payload = {{"item", {{"status", c.status}}}};
    const auto outcome = map(provider::FileChange{"file-" + std::to_string(n++), payload});
    ASSERT_EQ(outcome.events.size(), 1U);
    EXPECT_EQ(outcome.events[0].status, c.stored);
    EXPECT_EQ(outcome.events[0].kind, c.kind);
  }
}

TEST_F(ItemMappingTest, OnlyTrackedActivitiesAreRecordedWithBoundedTitles) {
  EXPECT_EQ(stored(provider::ActivityStarted{"a-1", "web_search", json::object()}), 0U);
  EXPECT_EQ(stored(provider::ActivityStarted{"a-2", std::nullopt, json::object()}), 0U);
  const auto long_title = map(provider::ActivityStarted{"a-3", "mcpToolCall" + std::string(589, 'x'), json::object()});
  ASSERT_EQ(long_title.events.size(), 1U);
  EXPECT_EQ(long_title.events[0].title, "mcpToolCall" + std::string(501, 'x'));
  std::string wide = "tool";
  for (int i = 0; i < 508; ++i) wide += "é";
  const auto whole = map(provider::ActivityCompleted{"a-4", wide, json::object()});
  ASSERT_EQ(whole.events.size(), 1U);
  EXPECT_EQ(whole.events[0].title, wide);
  EXPECT_EQ(whole.events[0].status, "completed");
}

TEST_F(ItemMappingTest, OversizedPayloadsAreSummarisedAndTheLimitItselfIsKept) {
  json content = json::array();
  for (int i = 0; i < 40; ++i) content.push_back({{"type", "text"}, {"text", std::string(7'500, 'c')}});
  const json big = {{"item",
                     {{"type", "mcpToolCall"},
                      {"status", "completed"},
                      {"tool", "read"},
                      {"arguments", {{"path", "a"}}},
                      {"result", {{"content", content}, {"isError", false}}}}}};
  ASSERT_GT(big.dump().size(), 300'000U);
  auto recorded =
      record_thread_event(database(), id_, {CanonicalEventKind::ToolResult, {}, {}, {}, {}, {}, {}, big}, {});
  ASSERT_TRUE(recorded);
  const json& payload = recorded->payload;
  EXPECT_EQ(payload["truncated"], true);
  EXPECT_EQ(payload["item"]["tool"], "read");
  EXPECT_EQ(payload["item"]["arguments"], (json{{"path", "a"}}));
  EXPECT_EQ(payload["item"]["result"]["contentTruncated"], true);
  EXPECT_EQ(payload["item"]["result"]["isError"], false);
  EXPECT_EQ(payload["item"]["result"]["content"].size(), 32U);

  json exact = {{"data", ""}};
  exact["data"] = std::string(thread_event_payload_bytes - exact.dump().size(), 'x');
  ASSERT_EQ(exact.dump().size(), thread_event_payload_bytes);
  auto kept = record_thread_event(database(), id_, {CanonicalEventKind::ToolResult, {}, {}, {}, {}, {}, {}, exact}, {});
  ASSERT_TRUE(kept);
  EXPECT_EQ(kept->payload, exact);
}

TEST_F(ItemMappingTest, ApprovalsAreCountedAndOnlyUsableIdsRecorded) {
  EXPECT_EQ(stored(provider::ApprovalRequested{json::object(), json(-1)}), 0U);
  EXPECT_EQ(stored(provider::ApprovalRequested{json::object(), json(1.5)}), 0U);
  for (int i = 0; i < 128; ++i) {
    ASSERT_EQ(stored(provider::ApprovalRequested{{{"itemId", "x"}}, json(i)}), 1U);
  }
  EXPECT_EQ(state_map_.pending_approvals.size(), 128U);
  EXPECT_EQ(load(id_).status, threads::ThreadStatus::waiting_input);
  const auto flood = map(provider::ApprovalRequested{json::object(), json(500)});
  EXPECT_TRUE(flood.events.empty());
  EXPECT_EQ(flood.failure, "The agent returned too many approval requests.");
}

TEST_F(ItemMappingTest, TurnsMoveTheThreadStatusAndACompletionWithoutATurnIsIgnored) {
  EXPECT_EQ(stored(provider::TurnCompleted{std::nullopt, "turn-0"}), 0U);
  EXPECT_EQ(stored(provider::TurnStarted{std::nullopt, "turn-1"}), 1U);
  EXPECT_EQ(state_map_.current_turn, "turn-1");
  state_map_.pending_approvals["1"] = 1;
  const auto done = map(provider::TurnCompleted{std::nullopt, "turn-1"});
  ASSERT_EQ(done.events.size(), 1U);
  EXPECT_EQ(done.events[0].title, "Turn completed");
  EXPECT_FALSE(state_map_.current_turn);
  EXPECT_TRUE(state_map_.pending_approvals.empty());
  EXPECT_EQ(load(id_).status, threads::ThreadStatus::idle);

  const auto failed = map(provider::TurnFailed{std::nullopt, "turn-2", std::nullopt});
  ASSERT_EQ(failed.events.size(), 1U);
  EXPECT_EQ(failed.events[0].text, "The agent turn failed.");
  EXPECT_EQ(load(id_).status, threads::ThreadStatus::failed);

  map(provider::RpcResponse{json(3), json{{"turn", {{"id", "turn-3"}}}}, std::nullopt});
  EXPECT_EQ(state_map_.current_turn, "turn-3");
  EXPECT_EQ(map(provider::RpcResponse{json(4), std::nullopt, json{{"code", 1}}}).failure,
            "The agent rejected the thread operation.");
}

TEST(CommandOutput, KeepsTheLastBytesWithoutSplittingACharacter) {
  ThreadMappingState state;
  append_command_output(state, {std::string(5'000, 'a'), "cmd-1"});
  append_command_output(state, {std::string(5'000, 'b'), "cmd-1"});
  EXPECT_EQ(state.output_tails["cmd-1"], std::string(3'192, 'a') + std::string(5'000, 'b'));
  append_command_output(state, {"é" + std::string(8'191, 'c'), "cmd-2"});
  EXPECT_EQ(state.output_tails["cmd-2"], std::string(8'191, 'c'));
  append_command_output(state, {"ignored", std::nullopt});
  append_command_output(state, {"", "cmd-3"});
  EXPECT_EQ(state.unreported_output, (std::set<std::string>{"cmd-1", "cmd-2"}));
}

TEST(TextAccumulation, JoinsTextOfOneKindAndItem) {
  ThreadMappingState state;
  EXPECT_TRUE(accumulate_text_event(state, provider::AssistantDelta{"a", "m"}));
  EXPECT_TRUE(accumulate_text_event(state, provider::AssistantMessage{"b", "m"}));
  EXPECT_TRUE(accumulate_text_event(state, provider::Reasoning{"r", "m"}));
  EXPECT_TRUE(accumulate_text_event(state, provider::Plan{"", "m"}));
  EXPECT_FALSE(accumulate_text_event(state, provider::ToolProgress{"x", "m"}));
  ASSERT_EQ(state.texts.size(), 2U);
  EXPECT_EQ(state.texts[0].text, "ab");
  EXPECT_EQ(state.texts[1].kind, CanonicalEventKind::Reasoning);
}

}  // namespace
}  // namespace brindlemoor::thread_runtime
