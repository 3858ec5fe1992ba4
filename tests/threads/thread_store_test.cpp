#include "threads/thread_test_support.hpp"

namespace brindlemoor::threads::test {
namespace {

using Kind = CanonicalEventKind;

TEST_F(ThreadTest, JsonFormHasTheTwentyThreeKeysInOrderWithNulls) {
  auto thread = new_thread(thread_id(1));
  thread.provider = agents::AgentKind::CommandCode;
  thread.permission_mode = ThreadPermissionMode::yolo;
  thread.model = "gpt-5";
  insert(thread);
  const auto loaded = load(thread.id);
  EXPECT_EQ(loaded, thread);

  const auto text = serialize_workspace_thread(loaded).dump();
  EXPECT_EQ(text,
            R"({"needsInput":false,"agent":"command-code","appliedAt":null,"archivedAt":null,)"
            R"("baseCommit":"0123456789abcdef0123456789abcdef01234567","branchName":"brindlemoor/00000000/codex",)"
            R"("createdAt":"2025-01-01T00:00:00.000Z","effort":null,"folderId":null,)"
            R"("id":"00000000-0000-4000-8000-000000000001","lastError":null,"lastEventSequence":0,"model":"gpt-5",)"
            R"("permissionMode":"yolo","providerId":null,"providerSessionId":null,"status":"idle",)"
            R"("tabId":"6f1c2a58-94d4-4b7e-9a51-0c3e6d2b7f10","title":"Fix the build","unread":false,)"
            R"("updatedAt":"2025-01-01T00:00:00.000Z","workspaceId":"ws",)"
            R"("worktreePath":"/data/worktrees/ws/00000000-0000-4000-8000-000000000001/codex"})");
}

TEST_F(ThreadTest, StoredWordsReadAsJsonTextFirstThenAsBareWords) {
  struct Case {
    std::string_view column;
    std::string_view stored;
    bool readable;
  };
  const Case cases[] = {
      {"status", R"("idle")", true},
      {"status", R"( {"running":null} )", true},
      {"status", "waiting-input", true},
      {"status", "paused", false},
      {"status", "Idle", false},
      {"status", R"("paused")", false},
      {"provider", R"("claude")", true},
      {"provider", "claude", true},
      {"provider", "Claude", false},
      {"permission_mode", R"({"yolo":1})", false},
      {"permission_mode", "standard", true},
      {"permission_mode", "7", false},
  };
  insert(new_thread(thread_id(1)));
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.column) + " = " + std::string(c.stored));
    {
      auto db = storage::lock_database(database());
      ASSERT_TRUE(db);
      ASSERT_TRUE(db->connection().execute(fmt::format("UPDATE workspace_threads SET {} = ?", c.column), c.stored));
    }
    auto loaded = load_workspace_thread(database(), thread_id(1));
    EXPECT_EQ(loaded.has_value(), c.readable);
    auto listed = list_workspace_threads(database(), workspace_id, std::nullopt);
    EXPECT_EQ(listed.has_value(), c.readable);
    if (!c.readable) {
      EXPECT_EQ(loaded.error().kind, storage::StorageErrorKind::Sqlite);
      EXPECT_EQ(fixture_.failure("phase_eleven_list_workspace_threads",
                                 {{"workspaceId", workspace_id}, {"tabId", terminal_tab}}),
                storage_failed);
    }
    run_sql("UPDATE workspace_threads SET status = 'idle', provider = 'codex', permission_mode = 'standard'");
  }
}

TEST_F(ThreadTest, ListOrdersByLastActivityAndOnlyActivityMovesAThread) {
  insert(new_thread(thread_id(1), "2025-01-01T00:00:01.000Z"));
  insert(new_thread(thread_id(2), "2025-01-01T00:00:02.000Z"));
  insert(new_thread(thread_id(3), "2025-01-01T00:00:02.000Z"));  // same time, inserted later: first
  auto order = [&] {
    const auto threads = list_workspace_threads(database(), workspace_id, terminal_tab);
    std::vector<std::string> ids;
    for (const auto& t : threads.value()) ids.push_back(t.id);
    return ids;
  };
  EXPECT_EQ(order(), (std::vector{thread_id(3), thread_id(2), thread_id(1)}));

  ASSERT_TRUE(set_workspace_thread_status(database(), thread_id(1), ThreadStatus::running));
  ASSERT_TRUE(set_workspace_thread_error(database(), thread_id(1), "It broke."));
  run_sql("UPDATE workspace_threads SET model = 'other', updated_at = '2099-01-01T00:00:00.000Z'");
  append(thread_id(1), Kind::TurnCompleted, "2025-02-01T00:00:00.000Z");
  append(thread_id(1), Kind::AssistantMessage, "2025-02-01T00:00:00.000Z", json::object(), "system");
  EXPECT_EQ(order(), (std::vector{thread_id(3), thread_id(2), thread_id(1)}));

  append(thread_id(1), Kind::AssistantMessage, "2025-02-01T00:00:00.000Z");
  EXPECT_EQ(order(), (std::vector{thread_id(1), thread_id(3), thread_id(2)}));
  EXPECT_EQ(load(thread_id(1)).updated_at, "2025-02-01T00:00:00.000Z");

  run_sql("UPDATE workspace_threads SET archived_at = '2025-03-01T00:00:00.000Z' WHERE id = '" + thread_id(3) + "'");
  EXPECT_EQ(order(), (std::vector{thread_id(1), thread_id(2)}));
}

TEST_F(ThreadTest, NeedsInputFollowsPendingRequestsAndTheirAnswers) {
  struct Step {
    Kind kind;
    json payload;
  };
  struct Case {
    std::string_view name;
    std::vector<Step> events;
    bool needs_input;
  };
  const json r1{{"requestId", "r1"}};
  const json r2{{"requestId", "r2"}};
  const std::vector<Case> cases = {
      {"approval pending", {{Kind::ApprovalRequested, r1}}, true},
      {"other request resolved", {{Kind::ApprovalRequested, r1}, {Kind::ApprovalResolved, r2}}, true},
      {"same request resolved", {{Kind::ApprovalRequested, r1}, {Kind::ApprovalResolved, r1}}, false},
      {"user message clears",
       {{Kind::ApprovalRequested, r1}, {Kind::ApprovalResolved, r2}, {Kind::UserMessage, {}}},
       false},
      {"turn completed clears", {{Kind::ApprovalRequested, r1}, {Kind::TurnCompleted, {}}}, false},
      {"question resolution does not answer an approval",
       {{Kind::ApprovalRequested, r1}, {Kind::QuestionResolved, r1}},
       true},
      {"question resolved", {{Kind::QuestionRequested, r2}, {Kind::QuestionResolved, r2}}, false},
      {"resolution before the request", {{Kind::ApprovalResolved, r1}, {Kind::ApprovalRequested, r1}}, true},
      {"request without any key", {{Kind::QuestionRequested, {}}, {Kind::QuestionResolved, {}}}, true},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto id = thread_id(++n);
    insert(new_thread(id));
    int second = 0;
    for (const auto& step : c.events) {
      append(id, step.kind, fmt::format("2025-01-02T00:00:{:02d}.000Z", ++second),
             step.payload.is_null() ? json::object() : step.payload);
    }
    EXPECT_EQ(load(id).needs_input, c.needs_input);
  }
}

TEST_F(ThreadTest, NeedsInputMatchesByItemIdAndIgnoresPayloadsThatAreNotJson) {
  insert(new_thread(thread_id(1)));
  run_sql(
      "INSERT INTO workspace_thread_events (id, thread_id, sequence, occurred_at, kind, item_id, payload_json) VALUES "
      "('e1', '" +
      thread_id(1) +
      "', 1, 't', 'question-requested', 'item', 'not json'),"
      "('e2', '" +
      thread_id(1) + "', 2, 't', 'question-resolved', 'item', '[1]')");
  EXPECT_FALSE(load(thread_id(1)).needs_input);
}

TEST_F(ThreadTest, WaitingInputCountsOnlyWhileNotArchived) {
  auto waiting = new_thread(thread_id(1));
  waiting.status = ThreadStatus::waiting_input;
  insert(waiting);
  EXPECT_TRUE(load(thread_id(1)).needs_input);
  run_sql("UPDATE workspace_threads SET archived_at = '2025-03-01T00:00:00.000Z'");
  EXPECT_FALSE(load(thread_id(1)).needs_input);
  EXPECT_TRUE(list_workspace_threads(database(), workspace_id, std::nullopt).value().empty());
}

TEST_F(ThreadTest, StatusAndErrorUpdates) {
  insert(new_thread(thread_id(1)));
  EXPECT_EQ(set_workspace_thread_status(database(), thread_id(9), ThreadStatus::failed), false);
  EXPECT_EQ(set_workspace_thread_status(database(), thread_id(1), ThreadStatus::failed), true);
  EXPECT_EQ(load(thread_id(1)).status, ThreadStatus::failed);

  EXPECT_EQ(set_workspace_thread_error(database(), thread_id(1), std::string(1024, 'e')), true);
  EXPECT_EQ(load(thread_id(1)).error, std::string(1024, 'e'));
  for (const std::string& refused : {std::string(1025, 'e'), std::string()}) {
    auto result = set_workspace_thread_error(database(), thread_id(1), refused);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().kind, storage::StorageErrorKind::InvalidInput);
  }
  EXPECT_EQ(load(thread_id(1)).error, std::string(1024, 'e'));
  EXPECT_EQ(set_workspace_thread_error(database(), thread_id(1), std::nullopt), true);
  EXPECT_EQ(load(thread_id(1)).error, std::nullopt);
}

TEST_F(ThreadTest, GuardedUpdatesCheckTheirInputAndTheThreadsState) {
  insert(new_thread(thread_id(1)));
  const std::string id = thread_id(1);
  for (const std::string_view commit :
       std::vector<std::string_view>{"", "abc def", "abc\u3000def", "abc\x7f", std::string_view("a\0b", 3)}) {
    auto result = set_workspace_thread_base_commit(database(), id, commit);
    ASSERT_FALSE(result) << commit;
    EXPECT_EQ(result.error().kind, storage::StorageErrorKind::InvalidInput);
  }
  EXPECT_FALSE(set_workspace_thread_base_commit(database(), id, std::string(129, 'a')));
  EXPECT_FALSE(clear_workspace_thread_applied(database(), "not-a-uuid"));

  EXPECT_EQ(set_workspace_thread_base_commit(database(), id, std::string(128, 'a')), true);
  EXPECT_EQ(clear_workspace_thread_applied(database(), id), false);  // nothing applied yet
  EXPECT_EQ(mark_workspace_thread_applied(database(), id, "2025-01-03T00:00:00.000Z", "feed"), true);
  EXPECT_EQ(mark_workspace_thread_applied(database(), id, "2025-01-04T00:00:00.000Z", "beef"), false);
  EXPECT_EQ(set_workspace_thread_base_commit(database(), id, "beef"), false);  // applied
  auto applied = load(id);
  EXPECT_EQ(applied.applied_at, "2025-01-03T00:00:00.000Z");
  EXPECT_EQ(applied.base_commit, "feed");

  ASSERT_TRUE(set_workspace_thread_status(database(), id, ThreadStatus::running));
  EXPECT_EQ(clear_workspace_thread_applied(database(), id), false);
  ASSERT_TRUE(set_workspace_thread_status(database(), id, ThreadStatus::stopped));
  EXPECT_EQ(clear_workspace_thread_applied(database(), id), true);
  run_sql("UPDATE workspace_threads SET archived_at = 'now'");
  EXPECT_EQ(set_workspace_thread_base_commit(database(), id, "cafe"), false);
}

TEST_F(ThreadTest, InsertRefusesAnIdThatIsNotAUuid) {
  auto result = insert_workspace_thread(database(), new_thread("thread-1"));
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().kind, storage::StorageErrorKind::InvalidInput);
}

}  // namespace
}  // namespace brindlemoor::threads::test
