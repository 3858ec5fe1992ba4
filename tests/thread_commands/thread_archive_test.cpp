#include "support/random/uuid.hpp"
#include "terminals/sessions/terminal_start.hpp"
#include "terminals/terminal_test_support.hpp"
#include "thread_commands/conversation_test_support.hpp"
#include "threads/store/thread_preview_ids.hpp"

namespace brindlemoor::thread_commands::test {
namespace {

using thread_runtime::test::eventually;
using thread_runtime::test::handshake;
using thread_runtime::test::process_gone;
using thread_runtime::test::read_all;
using thread_runtime::test::steps;
using namespace threads::test;

constexpr std::string_view archive_command = "phase_eleven_archive_workspace_thread";
constexpr std::string_view rename_command = "phase_eleven_rename_workspace_thread";
constexpr std::string_view move_command = "phase_eleven_move_workspace_thread";
constexpr std::string_view settings_command = "phase_eleven_update_workspace_thread_settings";
constexpr std::string_view send_command = "phase_eleven_send_workspace_thread_message";
constexpr std::string_view list_command = "phase_eleven_list_workspace_threads";

class ThreadArchiveTest : public ThreadConversationTest {
 protected:
  // A shell under the thread's preview key that waits until it is ended.
  int start_preview_terminal(const std::string& thread_id) {
    auto request = testing::shell_request({"-c", "read line"}, threads::thread_preview_key(thread_id));
    request.name = "Thread preview terminal";
    auto started = terminals::start_terminal_session(state_->terminals, request);
    EXPECT_TRUE(started && started->pid);
    return started && started->pid ? static_cast<int>(*started->pid) : 0;
  }
  support::Uuid register_preview_session(const std::string& thread_id) {
    const auto session = threads::thread_preview_session_id(thread_id).value();
    EXPECT_TRUE(browser::register_broker_browser_session(*broker_, session, {repo_, false}));
    return session;
  }
  json listed() { return answer(list_command, {{"tabId", terminal_tab}, {"workspaceId", workspace_id}}); }
  ~ThreadArchiveTest() override { terminals::shutdown_all_terminals(*state_->terminals); }
};

TEST_F(ThreadArchiveTest, ArchivingARunningThreadEndsItsAgentAndPreviewsAndRetiresIt) {
  // The turn starts and then waits for input that never comes.
  record(steps(handshake(), {receive, reply({{"turn", {{"id", "turn-1"}}}}),
                             notify("turn/started", {{"turn", {{"id", "turn-1"}}}}), receive, read_all}));
  const auto thread = add_thread();
  const auto bystander = add_thread();
  answer(send_command, message(thread.id, "Long work"));
  ASSERT_TRUE(eventually([&] { return has_status(thread.id, ThreadStatus::running); }));
  ASSERT_TRUE(eventually([&] { return !starts().empty(); }));
  const int agent = starts()[0]["pid"];
  const int preview = start_preview_terminal(thread.id);
  const int other_preview = start_preview_terminal(bystander.id);
  const auto session = register_preview_session(thread.id);
  const auto other_session = register_preview_session(bystander.id);
  ASSERT_EQ(listed().size(), 2U);

  const json page = answer(archive_command, {{"threadId", thread.id}});
  EXPECT_EQ(page["thread"]["status"], "archived");
  ASSERT_TRUE(page["thread"]["archivedAt"].is_string());
  EXPECT_EQ(page["thread"]["archivedAt"].get<std::string>().size(), 24U);
  EXPECT_TRUE(page["events"].is_array());
  EXPECT_TRUE(page.contains("nextBeforeSequence"));

  EXPECT_TRUE(eventually([&] { return process_gone(agent); }));
  EXPECT_TRUE(eventually([&] { return process_gone(preview); }));
  EXPECT_FALSE(process_gone(other_preview));
  EXPECT_FALSE(thread_runtime::remove_thread_runtime(services_, thread.id));
  EXPECT_FALSE(browser::find_broker_browser_session(*broker_, session));
  EXPECT_TRUE(browser::find_broker_browser_session(*broker_, other_session));
  const json threads = listed();
  ASSERT_EQ(threads.size(), 1U);
  EXPECT_EQ(threads[0]["id"], bystander.id);

  EXPECT_EQ(failure(rename_command, {{"threadId", thread.id}, {"title", "Renamed"}}), invalid_argument);
  EXPECT_EQ(failure(move_command, {{"threadId", thread.id}, {"folderId", nullptr}}), invalid_argument);
  EXPECT_EQ(failure(settings_command, {{"threadId", thread.id}, {"model", nullptr}, {"effort", nullptr}}),
            invalid_state);
  EXPECT_EQ(failure(send_command, message(thread.id, "Again")), invalid_state);
  const auto kept = load(thread.id);
  EXPECT_EQ(kept.status, ThreadStatus::archived);
  EXPECT_EQ(kept.title, thread.title);
  EXPECT_TRUE(std::filesystem::exists(thread.worktree_path));

  sql("UPDATE workspace_threads SET archived_at = '2025-01-01T00:00:00.000Z' WHERE id = '" + thread.id + "'");
  const json again = answer(archive_command, {{"threadId", thread.id}});
  EXPECT_GT(again["thread"]["archivedAt"].get<std::string>(), "2025-01-01T00:00:00.000Z");
}

TEST_F(ThreadArchiveTest, ArchivingNeedsOnlyAThreadThatExists) {
  const auto idle = add_thread([](threads::WorkspaceThread& t) { t.status = ThreadStatus::failed; });
  EXPECT_EQ(answer(archive_command, {{"threadId", idle.id}})["thread"]["status"], "archived");
  EXPECT_EQ(failure(archive_command, {{"threadId", "thread"}}), invalid_argument);
  EXPECT_EQ(failure(archive_command, {{"threadId", support::new_uuid_text()}}), not_found);
}

TEST_F(ThreadArchiveTest, ARenamedTitleOutlivesTheFirstMessage) {
  record(steps(handshake(), steps(one_turn(), {read_all})));
  const auto thread = add_thread([](threads::WorkspaceThread& t) { t.title = "New thread"; });
  EXPECT_EQ(answer(rename_command, {{"threadId", thread.id}, {"title", "  Release notes  "}})["title"],
            "Release notes");
  EXPECT_EQ(answer(send_command, message(thread.id, "Write the release notes"))["thread"]["title"], "Release notes");
  ASSERT_TRUE(eventually([&] { return settled(thread.id); }));
  EXPECT_EQ(load(thread.id).title, "Release notes");
}

TEST(ThreadPreviewIds, TheSessionIdFlipsTheLastSixBytesOfTheThreadsUuid) {
  const auto session = threads::thread_preview_session_id("{0F1E2D3C-4B5A-4968-8776-A5B4C3D2E1F0}");
  ASSERT_TRUE(session);
  EXPECT_EQ(support::to_string(*session), "0f1e2d3c-4b5a-4968-8776-0011998811fd");
  EXPECT_EQ(session->version(), 4U);
  EXPECT_TRUE(session->has_rfc4122_variant());
  EXPECT_EQ(threads::thread_preview_session_id("not a uuid").error().code, "INVALID_ARGUMENT");
  EXPECT_EQ(threads::thread_preview_key("abc"), "workspace-thread-preview:abc");
}

}  // namespace
}  // namespace brindlemoor::thread_commands::test
