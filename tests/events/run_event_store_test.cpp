#include "events/run_event_store.hpp"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <string>

#include "events/canonical_event.hpp"
#include "events_database.hpp"

namespace brindlemoor::events {
namespace {

using RunEventStoreTest = test::EventsDatabase;

CanonicalEvent delta(std::string run_id) {
  auto event = new_canonical_event(std::move(run_id), "2025-03-01T12:00:00.123Z", CanonicalEventKind::AssistantDelta);
  event.text = "hi";
  return event;
}

TEST_F(RunEventStoreTest, NumbersEventsPerRunAndKeepsTheLast500) {
  for (int i = 1; i <= 501; ++i) {
    auto stored = append_run_events(database(), delta("r1"));
    ASSERT_TRUE(stored);
    ASSERT_EQ(stored->sequence, i);
  }
  EXPECT_EQ(query("SELECT MIN(sequence) FROM agent_run_events WHERE run_id = 'r1'"), 2);
  EXPECT_EQ(query("SELECT MAX(sequence) FROM agent_run_events WHERE run_id = 'r1'"), 501);
  EXPECT_EQ(query("SELECT COUNT(*) FROM agent_run_events WHERE run_id = 'r1'"), 500);
  EXPECT_EQ(append_run_events(database(), delta("r1"))->sequence, 502);
  EXPECT_EQ(append_run_events(database(), delta("r2"))->sequence, 1);
}

TEST_F(RunEventStoreTest, BoundsPayloadTitleAndText) {
  auto event = delta("r1");
  for (int i = 0; i < 100; ++i) event.payload[fmt::format("k{:03}", i)] = i;
  std::string title;
  for (int i = 0; i < 600; ++i) title += "\u00E9";
  event.title = title;
  event.text = std::string(2'000'001, 'a');

  auto stored = append_run_events(database(), event);
  ASSERT_TRUE(stored);
  EXPECT_EQ(stored->payload.size(), 96u);
  EXPECT_TRUE(stored->payload.contains("k095"));
  EXPECT_FALSE(stored->payload.contains("k096"));
  EXPECT_EQ(*stored->title, title.substr(0, 1024));
  EXPECT_EQ(stored->text->size(), 2'000'000u);
  EXPECT_EQ(event.payload.size(), 100u);  // the caller's event is left alone

  EXPECT_EQ(query("SELECT json_array_length(json_group_array(key)) FROM agent_run_events, "
                  "json_each(agent_run_events.payload_json)"),
            96);
  EXPECT_EQ(query("SELECT length(title) FROM agent_run_events"), 512);
  EXPECT_EQ(query_text("SELECT kind FROM agent_run_events"), "assistant-delta");
}

TEST_F(RunEventStoreTest, StoresAbsentTextsAsNullAndAPayloadAsCompactSortedText) {
  auto event = new_canonical_event("r1", "T", CanonicalEventKind::Runtime);
  ASSERT_TRUE(append_run_events(database(), event));
  EXPECT_EQ(query("SELECT COUNT(*) FROM agent_run_events WHERE item_id IS NULL AND turn_id IS NULL AND role IS NULL "
                  "AND title IS NULL AND text IS NULL AND status IS NULL AND payload_json = '{}'"),
            1);
  event = new_canonical_event("r1", "T", CanonicalEventKind::Runtime);
  event.payload = {{"b", 1}, {"a", 2}};
  ASSERT_TRUE(append_run_events(database(), event));
  EXPECT_EQ(query_text("SELECT payload_json FROM agent_run_events WHERE sequence = 2"), R"({"a":2,"b":1})");
}

TEST_F(RunEventStoreTest, RefusedEventsWriteNothing) {
  auto no_run = delta("");
  auto refused = append_run_events(database(), no_run);
  ASSERT_FALSE(refused);
  EXPECT_EQ(storage::format_storage_error(refused.error()), "storage input is invalid");

  auto no_id = delta("r1");
  no_id.id.clear();
  EXPECT_EQ(append_run_events(database(), no_id).error().kind, storage::StorageErrorKind::InvalidInput);

  auto unknown = append_run_events(database(), delta("nope"));
  ASSERT_FALSE(unknown);
  EXPECT_EQ(storage::format_storage_error(unknown.error()), "storage is unavailable");

  auto invalid_text = delta("r1");
  invalid_text.payload["bad"] = std::string("\xFF");
  auto unwritable = append_run_events(database(), invalid_text);
  ASSERT_FALSE(unwritable);
  EXPECT_EQ(storage::format_storage_error(unwritable.error()), "storage data is invalid");
  EXPECT_EQ(query("SELECT COUNT(*) FROM agent_run_events"), 0);
}

}  // namespace
}  // namespace brindlemoor::events
