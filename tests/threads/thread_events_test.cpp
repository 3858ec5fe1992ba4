#include "threads/thread_test_support.hpp"

#include "threads/store/thread_update.hpp"

namespace brindlemoor::threads::test {
namespace {

using Kind = CanonicalEventKind;

constexpr std::string_view get = "phase_eleven_get_workspace_thread";

std::vector<std::int64_t> sequences(const json& page) {
  std::vector<std::int64_t> out;
  for (const auto& event : page["events"]) out.push_back(event["sequence"].get<std::int64_t>());
  return out;
}

std::vector<std::int64_t> range(std::int64_t first, std::int64_t last) {
  std::vector<std::int64_t> out;
  for (auto i = first; i <= last; ++i) out.push_back(i);
  return out;
}

TEST_F(ThreadTest, AppendNumbersEventsAndKeepsTheThreadInStep) {
  insert(new_thread(thread_id(1)));
  const auto first = append(thread_id(1), Kind::UserMessage, "2025-01-02T00:00:00.000Z", {{"text", "hi"}}, "user");
  EXPECT_EQ(first.sequence, 1);
  auto thread = load(thread_id(1));
  EXPECT_EQ(thread.last_event_sequence, 1);
  EXPECT_EQ(thread.updated_at, "2025-01-02T00:00:00.000Z");

  // Earlier activity leaves the last activity, but stamps the row's update time.
  append(thread_id(1), Kind::Plan, "2025-01-01T12:00:00.000Z");
  thread = load(thread_id(1));
  EXPECT_EQ(thread.last_event_sequence, 2);
  EXPECT_EQ(thread.updated_at, "2025-01-02T00:00:00.000Z");
  auto db = storage::lock_database(database());
  ASSERT_TRUE(db);
  auto row = db->connection().prepare(
      "SELECT updated_at, payload_json FROM workspace_thread_events e "
      "JOIN workspace_threads t ON t.id = e.thread_id WHERE e.sequence = 1");
  ASSERT_TRUE(row && row->step().value_or(false));
  EXPECT_EQ(row->text(0).value(), "2025-01-01T12:00:00.000Z");
  EXPECT_EQ(row->text(1).value(), R"({"text":"hi"})");
}

TEST_F(ThreadTest, InactiveEventsNeverMoveTheLastActivity) {
  insert(new_thread(thread_id(1)));
  for (Kind kind : {Kind::UsageUpdated, Kind::TurnStarted, Kind::TurnCompleted, Kind::TurnFailed, Kind::Runtime}) {
    append(thread_id(1), kind, "2025-06-01T00:00:00.000Z");
  }
  append(thread_id(1), Kind::UserMessage, "2025-06-01T00:00:00.000Z", json::object(), "system");
  EXPECT_EQ(load(thread_id(1)).updated_at, "2025-01-01T00:00:00.000Z");
  append(thread_id(1), Kind::ToolResult, "2025-06-01T00:00:00.000Z", json::object(), "assistant");
  EXPECT_EQ(load(thread_id(1)).updated_at, "2025-06-01T00:00:00.000Z");
}

TEST_F(ThreadTest, AppendRefusesBadIdsAndUnknownThreadsWithoutStoringAnything) {
  insert(new_thread(thread_id(1)));
  WorkspaceThreadEvent event;
  event.id = "event-1";
  event.thread_id = thread_id(1);
  event.occurred_at = "2025-01-02T00:00:00.000Z";
  auto refused = append_workspace_thread_event(database(), event);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().kind, storage::StorageErrorKind::InvalidInput);

  event.id = support::new_uuid_text();
  event.thread_id = thread_id(2);
  auto orphan = append_workspace_thread_event(database(), event);
  ASSERT_FALSE(orphan);
  EXPECT_EQ(orphan.error().kind, storage::StorageErrorKind::Sqlite);
  EXPECT_EQ(load(thread_id(1)).last_event_sequence, 0);
  EXPECT_EQ(answer(get, {{"threadId", thread_id(1)}})["events"], json::array());
}

// A batch is numbered on from the thread's last event in one transaction: a
// batch that fails anywhere stores none of its events.
TEST_F(ThreadTest, ABatchIsStoredWholeInOrderOrNotAtAll) {
  insert(new_thread(thread_id(1)));
  append(thread_id(1), Kind::UserMessage, "2025-01-02T00:00:00.000Z");
  const auto event_of = [](std::string thread, std::string text) {
    WorkspaceThreadEvent event;
    event.id = support::new_uuid_text();
    event.thread_id = std::move(thread);
    event.occurred_at = "2025-01-03T00:00:00.000Z";
    event.kind = Kind::AssistantDelta;
    event.text = std::move(text);
    return event;
  };
  auto stored = append_workspace_thread_events(database(), {event_of(thread_id(1), "a"), event_of(thread_id(1), "b")});
  ASSERT_TRUE(stored);
  ASSERT_EQ(stored->size(), 2U);
  EXPECT_EQ((*stored)[0].sequence, 2);
  EXPECT_EQ((*stored)[1].sequence, 3);
  EXPECT_EQ(load(thread_id(1)).last_event_sequence, 3);

  // The second event's thread does not exist.
  auto failed = append_workspace_thread_events(database(), {event_of(thread_id(1), "c"), event_of(thread_id(2), "d")});
  ASSERT_FALSE(failed);
  EXPECT_EQ(load(thread_id(1)).last_event_sequence, 3);
  EXPECT_EQ(sequences(answer(get, {{"threadId", thread_id(1)}})), range(1, 3));
}

TEST_F(ThreadTest, PagesRunOldestFirstAndPointAtTheOlderPage) {
  insert(new_thread(thread_id(1)));
  const auto empty = answer(get, {{"threadId", thread_id(1)}});
  EXPECT_EQ(empty["events"], json::array());
  EXPECT_TRUE(empty["nextBeforeSequence"].is_null());

  for (int i = 0; i < 200; ++i) append(thread_id(1), Kind::AssistantDelta, "2025-01-02T00:00:00.000Z");
  auto page = answer(get, {{"threadId", thread_id(1)}, {"limit", nullptr}});
  EXPECT_EQ(sequences(page), range(1, 200));
  EXPECT_TRUE(page["nextBeforeSequence"].is_null());

  append(thread_id(1), Kind::AssistantDelta, "2025-01-02T00:00:00.000Z");
  page = answer(get, {{"threadId", thread_id(1)}});
  EXPECT_EQ(sequences(page), range(2, 201));
  EXPECT_EQ(page["nextBeforeSequence"], 2);
  EXPECT_EQ(page["thread"]["lastEventSequence"], 201);

  page = answer(get, json::array({2, nullptr, thread_id(1)}));
  EXPECT_EQ(sequences(page), range(1, 1));
  EXPECT_TRUE(page["nextBeforeSequence"].is_null());

  EXPECT_EQ(sequences(answer(get, {{"threadId", thread_id(1)}, {"beforeSequence", 1}})), range(1, 0));
  EXPECT_EQ(sequences(answer(get, {{"threadId", thread_id(1)}, {"limit", 500}})), range(1, 201));
  page = answer(get, {{"threadId", thread_id(1)}, {"beforeSequence", 101}, {"limit", 50}});
  EXPECT_EQ(sequences(page), range(51, 100));
  EXPECT_EQ(page["nextBeforeSequence"], 51);
}

TEST_F(ThreadTest, PageRequestsOutOfRangeOrForNoThreadAreRefused) {
  insert(new_thread(thread_id(1)));
  const std::string hex = "00000000000040008000000000000001";
  struct Case {
    json request;
    json expected;
  };
  const Case cases[] = {
      {{{"threadId", thread_id(1)}, {"beforeSequence", 0}}, invalid_argument},
      {{{"threadId", thread_id(1)}, {"beforeSequence", -5}}, invalid_argument},
      {{{"threadId", thread_id(1)}, {"limit", 0}}, invalid_argument},
      {{{"threadId", thread_id(1)}, {"limit", 501}}, invalid_argument},
      {{{"threadId", "thread-1"}}, invalid_argument},
      {{{"threadId", hex}}, not_found},
      {{{"threadId", thread_id(2)}}, not_found},
  };
  for (const auto& c : cases) EXPECT_EQ(failure(get, c.request), c.expected) << c.request;

  const auto reply = fixture_.call_request(get, {{"threadId", thread_id(1)}, {"cursor", 1}});
  EXPECT_TRUE(reply.plain_failure().starts_with("invalid args `request`")) << reply.answer.json;
}

TEST_F(ThreadTest, StoredRowsDecodeTolerantlyExceptForTheirKind) {
  insert(new_thread(thread_id(1)));
  const auto id = thread_id(1);
  run_sql(
      "INSERT INTO workspace_thread_events (id, thread_id, sequence, occurred_at, kind, payload_json) VALUES "
      "('e1', '" +
      id +
      "', 1, 't1', 'plan', '[1, 2]'),"
      "('e2', '" +
      id +
      "', 2, 't2', '\"plan\"', 'not json'),"
      "('e3', '" +
      id + "', 3, 't3', 'tool-result', '{\"exitCode\":0}')");
  const auto reply = fixture_.call_request(get, {{"threadId", id}});
  ASSERT_TRUE(reply.answer.ok) << reply.answer.json;
  const auto page = nlohmann::ordered_json::parse(reply.answer.json);
  EXPECT_EQ(page.begin().key(), "events");
  EXPECT_EQ(page["events"][0].dump(),
            R"({"id":"e1","itemId":null,"kind":"plan","occurredAt":"t1","payload":{},"role":null,"sequence":1,)"
            R"("status":null,"text":null,"threadId":")" +
                id + R"(","title":null,"turnId":null})");
  EXPECT_EQ(page["events"][1]["kind"], "plan");
  EXPECT_EQ(page["events"][1]["payload"], json::object());
  EXPECT_EQ(page["events"][2]["payload"], (json{{"exitCode", 0}}));

  run_sql(
      "INSERT INTO workspace_thread_events (id, thread_id, sequence, occurred_at, kind) VALUES "
      "('e4', '" +
      id + "', 4, 't4', 'Plan')");
  EXPECT_EQ(failure(get, {{"threadId", id}}), storage_failed);
}

class RecordingApp : public ipc::AppHandle {
 public:
  using ipc::AppHandle::AppHandle;
  void emit(std::string_view event, std::string_view json_text, std::string_view label) override {
    emitted.push_back({std::string(event), std::string(json_text), std::string(label)});
  }
  struct Emitted {
    std::string event;
    std::string json;
    std::string label;
  };
  std::vector<Emitted> emitted;
};

TEST_F(ThreadTest, UpdateEventCarriesTheThreadAndOnlyTheNewEvents) {
  insert(new_thread(thread_id(1)));
  RecordingApp app(fixture_.runtime());
  ASSERT_TRUE(set_workspace_thread_status(database(), thread_id(1), ThreadStatus::running));
  emit_workspace_thread_update(app, load(thread_id(1)), {});
  const auto event = append(thread_id(1), Kind::AssistantMessage, "2025-01-02T00:00:00.000Z");
  const std::vector<WorkspaceThreadEvent> stored{event};
  emit_workspace_thread_update(app, load(thread_id(1)), stored);

  ASSERT_EQ(app.emitted.size(), 2U);
  EXPECT_EQ(app.emitted[0].event, "brindlemoor://workspace-thread-update");
  EXPECT_EQ(app.emitted[0].label, "");
  const auto status_change = nlohmann::ordered_json::parse(app.emitted[0].json);
  EXPECT_EQ(status_change.begin().key(), "thread");
  EXPECT_EQ(status_change["thread"]["status"], "running");
  EXPECT_EQ(status_change["events"], nlohmann::ordered_json::array());
  const auto appended = json::parse(app.emitted[1].json);
  EXPECT_EQ(appended["thread"]["lastEventSequence"], 1);
  ASSERT_EQ(appended["events"].size(), 1U);
  EXPECT_EQ(appended["events"][0]["id"], event.id);
  EXPECT_EQ(appended["events"][0]["kind"], "assistant-message");
}

TEST(ThreadEventKinds, NamesAreTheStoredWords) {
  EXPECT_EQ(thread_event_kind_name(Kind::ApprovalRequested), json("approval-requested"));
  EXPECT_EQ(thread_event_kind_name(Kind::Runtime), json("runtime"));
}

}  // namespace
}  // namespace brindlemoor::threads::test
