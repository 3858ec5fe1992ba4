#include "threads/store/companion_thread_view.hpp"

#include "support/encoding/sha256.hpp"
#include "threads/thread_test_support.hpp"

namespace brindlemoor::threads::test {
namespace {

class CompanionThreadViewTest : public ThreadTest {
 protected:
  void add_event(std::string_view thread, std::optional<std::string> text, std::optional<std::string> item_id = {},
                 std::optional<std::string> turn_id = {}) {
    WorkspaceThreadEvent event;
    event.id = support::new_uuid_text();
    event.thread_id = std::string(thread);
    event.occurred_at = "2025-02-01T00:00:00.000Z";
    event.kind = CanonicalEventKind::AssistantMessage;
    event.role = "assistant";
    event.status = "completed";
    event.title = "Agent";
    event.text = std::move(text);
    event.item_id = std::move(item_id);
    event.turn_id = std::move(turn_id);
    event.payload = {{"secret", "kept at home"}};
    ASSERT_TRUE(append_workspace_thread_event(database(), std::move(event)));
  }
  json detail(std::string_view id) {
    auto value = companion_thread_detail(*state_, id);
    EXPECT_TRUE(value) << (value ? "" : value.error());
    return value ? json::parse(value->dump()) : json();
  }
};

TEST_F(CompanionThreadViewTest, TheSummaryHasOnlyItsFifteenKeysInOrder) {
  auto thread = new_thread(thread_id(1));
  thread.model = "gpt-5";
  thread.error = "It broke";
  thread.provider_session_id = "session";
  const auto summary = companion_thread_json(thread, "My workspace");
  std::vector<std::string> keys;
  for (const auto& [key, value] : summary.items()) keys.push_back(key);
  EXPECT_EQ(keys, (std::vector<std::string>{"agent", "appliedAt", "branchName", "effort", "id", "lastError", "model",
                                            "permissionMode", "status", "tabId", "title", "unread", "updatedAt",
                                            "workspaceId", "workspaceName"}));
  EXPECT_EQ(summary["agent"], "codex");
  EXPECT_TRUE(summary["appliedAt"].is_null());
  EXPECT_EQ(summary["lastError"], "It broke");
  EXPECT_EQ(summary["permissionMode"], "standard");
  EXPECT_EQ(summary["status"], "idle");
  EXPECT_EQ(summary["workspaceName"], "My workspace");
}

TEST_F(CompanionThreadViewTest, TheDetailHoldsTheNewest200EventsReduced) {
  const auto id = insert(new_thread(thread_id(1))).id;
  for (int i = 1; i <= 248; ++i)
    add_event(id, "step " + std::to_string(i), i == 60 ? "item-1" : "item-" + std::to_string(i));
  add_event(id, "same item", "item-1", "turn-1");
  add_event(id, std::nullopt);

  const json out = detail(id);
  ASSERT_EQ(out.size(), 2U);
  EXPECT_EQ(out["thread"]["workspaceName"], "Workspace ws");
  EXPECT_EQ(out["thread"]["id"], id);
  const json& events = out["events"];
  ASSERT_EQ(events.size(), 200U);
  EXPECT_EQ(events.front()["sequence"], 51);
  EXPECT_EQ(events.back()["sequence"], 250);
  for (const auto& event : events) {
    EXPECT_FALSE(event.contains("payload"));
    EXPECT_FALSE(event.contains("threadId"));
    EXPECT_EQ(event.size(), 10U);
  }
  EXPECT_EQ(events[9]["sequence"], 60);
  EXPECT_EQ(events[9]["itemId"], support::sha256_hex("item-1"));
  EXPECT_EQ(events[198]["itemId"], events[9]["itemId"]);
  EXPECT_NE(events[10]["itemId"], events[9]["itemId"]);
  EXPECT_EQ(events[198]["turnId"], support::sha256_hex("turn-1"));
  EXPECT_TRUE(events[0]["turnId"].is_null());
  EXPECT_EQ(events[198]["kind"], "assistant-message");
  EXPECT_EQ(events[198]["text"], "same item");
  EXPECT_TRUE(events[199]["text"].is_null());
  EXPECT_TRUE(events[199]["itemId"].is_null());
}

TEST_F(CompanionThreadViewTest, LongTextsAreCutAtACharacterBoundary) {
  const auto id = insert(new_thread(thread_id(1))).id;
  std::string long_text;
  for (int i = 0; i < 20'000; ++i) long_text += (i % 2 == 0) ? "a" : "\u00e9";
  add_event(id, long_text, "item-1");
  add_event(id, "short", "item-1");
  const json events = detail(id)["events"];
  ASSERT_EQ(events.size(), 2U);
  const std::string text = events[0]["text"];
  std::string expected;
  for (int i = 0; i < 16'000; ++i) expected += (i % 2 == 0) ? "a" : "\u00e9";
  EXPECT_EQ(text, expected);
  EXPECT_EQ(events[0]["itemId"], events[1]["itemId"]);
  EXPECT_EQ(events[0]["itemId"].get<std::string>().size(), 64U);
}

TEST_F(CompanionThreadViewTest, HiddenWorkspacesAndBadIds) {
  workspaces::test::insert_workspace(database(), workspaces::test::StoredRow("hidden").hidden());
  auto thread = new_thread(thread_id(2));
  thread.workspace_id = "hidden";
  thread.archived_at = "2025-01-01T00:00:00.000Z";
  thread.status = ThreadStatus::archived;
  insert(thread);
  const json out = detail(thread.id);
  EXPECT_EQ(out["thread"]["workspaceName"], "Removed workspace");
  EXPECT_EQ(out["thread"]["status"], "archived");
  EXPECT_EQ(out["events"], json::array());

  EXPECT_EQ(companion_thread_detail(*state_, "not-a-uuid").error(), "The workspace thread request is invalid.");
  EXPECT_EQ(companion_thread_detail(*state_, thread_id(9)).error(), "The requested workspace thread no longer exists.");
}

}  // namespace
}  // namespace brindlemoor::threads::test
