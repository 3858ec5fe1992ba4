#include "threads/thread_test_support.hpp"

namespace brindlemoor::threads::test {
namespace {

constexpr std::string_view list = "phase_eleven_list_workspace_threads";

json list_request(std::string_view workspace, std::string_view tab) {
  return {{"workspaceId", workspace}, {"tabId", tab}};
}

TEST_F(ThreadTest, ListAnswersEmptyForAWorkspaceWithoutThreads) {
  EXPECT_EQ(fixture_.call_request(list, list_request(workspace_id, terminal_tab)).answer.json, "[]");
}

TEST_F(ThreadTest, ListAnswersThreadsWithNeedsInputFirstAndAgentSecond) {
  insert(new_thread(thread_id(1)));
  auto other_tab = new_thread(thread_id(2));
  other_tab.tab_id = std::string(editor_tab);
  insert(other_tab);
  const auto reply = fixture_.call_request(list, json::array({terminal_tab, workspace_id}));
  ASSERT_TRUE(reply.answer.ok) << reply.answer.json;
  const auto threads = nlohmann::ordered_json::parse(reply.answer.json);
  ASSERT_EQ(threads.size(), 1U);
  EXPECT_EQ(threads[0].size(), 23U);
  EXPECT_EQ(threads[0].begin().key(), "needsInput");
  EXPECT_EQ(std::next(threads[0].begin()).key(), "agent");
  EXPECT_EQ(threads[0]["id"], thread_id(1));
}

TEST_F(ThreadTest, ListRefusesBadWorkspacesAndTabs) {
  workspaces::test::insert_workspace(database(),
                                     workspaces::test::StoredRow("hidden").with_tabs(workspace_tabs()).hidden());
  workspaces::test::insert_workspace(database(), workspaces::test::StoredRow("broken").with_tabs("[{\"type\":1}]"));
  const std::string braced = "{" + std::string(terminal_tab) + "}";
  struct Case {
    std::string workspace;
    std::string tab;
    json expected;
  };
  const Case cases[] = {
      {std::string(201, 'w'), std::string(terminal_tab), invalid_argument},
      {"w/s", std::string(terminal_tab), invalid_argument},
      {"w\x01s", std::string(terminal_tab), invalid_argument},
      {"", std::string(terminal_tab), invalid_argument},
      {"missing", std::string(terminal_tab), not_found},
      {"hidden", std::string(terminal_tab), not_found},
      {"broken", std::string(terminal_tab), error("STORAGE_DATA_INVALID", "Stored workspace data is invalid.")},
      {std::string(workspace_id), "not-a-uuid", invalid_argument},
      {std::string(workspace_id), braced, invalid_state},
      {std::string(workspace_id), std::string(editor_tab), invalid_state},
      {std::string(workspace_id), "11111111-2222-4333-8444-555555555555", invalid_state},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.workspace + " / " + c.tab);
    EXPECT_EQ(failure(list, list_request(c.workspace, c.tab)), c.expected);
  }
}

TEST_F(ThreadTest, ListIsBusyWhileAnotherConnectionHoldsTheDatabase) {
  workspaces::test::HeldWriteLock held(database());
  EXPECT_EQ(failure(list, list_request(workspace_id, terminal_tab)), storage_busy);
}

TEST_F(ThreadTest, ListRequestsWithOtherKeysAreRefusedBeforeTheBody) {
  for (const json& request : {json{{"workspaceId", "ws"}}, json{{"workspaceId", "ws"}, {"tabId", "t"}, {"x", 1}},
                              json{{"workspaceId", 1}, {"tabId", "t"}}}) {
    const auto reply = fixture_.call_request(list, request);
    EXPECT_FALSE(reply.answer.ok);
    EXPECT_TRUE(
        reply.plain_failure().starts_with("invalid args `request` for command "
                                          "`phase_eleven_list_workspace_threads`"))
        << reply.answer.json;
  }
}

}  // namespace
}  // namespace brindlemoor::threads::test
