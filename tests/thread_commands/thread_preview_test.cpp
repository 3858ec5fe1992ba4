// Thread previews through the command layer, with a real shell in the
// thread's worktree and the browser broker serving its page.

#include <algorithm>
#include <filesystem>

#include "browser/broker/broker.hpp"
#include "fixtures/raw_http.hpp"
#include "git/git_test_support.hpp"
#include "support/random/uuid.hpp"
#include "thread_commands/conversation_test_support.hpp"
#include "threads/store/thread_preview_ids.hpp"

namespace brindlemoor::thread_commands::test {
namespace {

using namespace threads::test;

constexpr std::string_view start_command = "phase_eleven_start_workspace_thread_preview";
constexpr std::string_view stop_command = "phase_eleven_stop_workspace_thread_preview";
constexpr std::string_view archive_thread_command = "phase_eleven_archive_workspace_thread";

const json preview_failed{{"code", "THREAD_PREVIEW_FAILED"},
                          {"message", "The workspace thread preview operation could not be completed."}};

class ThreadPreviewTest : public ThreadConversationTest {
 protected:
  void SetUp() override {
    auto started = browser::start_browser_broker(broker_, data_, browser::answer_without_browser_views);
    ASSERT_TRUE(started);
    server_ = std::move(*started);
  }
  ~ThreadPreviewTest() override {
    terminals::shutdown_all_terminals(*state_->terminals);
    server_.reset();
  }

  static json request(const std::string& thread_id, json changed = json::array()) {
    return {{"changedPaths", std::move(changed)}, {"taskPrompt", ""}, {"threadId", thread_id}};
  }
  int status_of(const std::string& url) const {
    const auto& broker = server_->state();
    const std::string prefix = "http://127.0.0.1:" + std::to_string(broker.port);
    EXPECT_TRUE(url.starts_with(prefix)) << url;
    return testing::raw_exchange(broker.port, {"GET", url.substr(prefix.size()), {}, {}, {}}).status;
  }
  std::size_t preview_terminals(const std::string& thread_id) const {
    return std::ranges::count(terminals::list_terminal_snapshots(*state_->terminals),
                              threads::thread_preview_key(thread_id), &terminals::TerminalSnapshot::workspace_id);
  }

  std::unique_ptr<browser::BrowserBrokerServer> server_;
};

TEST_F(ThreadPreviewTest, AStaticPageIsServedUnderTheThreadsSessionUntilTheThreadIsArchived) {
  const auto thread = add_thread();
  testing::write_file(std::filesystem::path(thread.worktree_path) / "index.html", "<main>thread</main>");
  const json first = answer(start_command, request(thread.id));
  EXPECT_EQ(first["command"], nullptr);
  EXPECT_EQ(first["terminal"]["name"], "Thread preview terminal");
  EXPECT_EQ(first["terminal"]["workspaceId"], threads::thread_preview_key(thread.id));
  const std::string session = support::to_string(threads::thread_preview_session_id(thread.id).value());
  EXPECT_NE(session, thread.id);
  const std::string url = first["url"];
  EXPECT_TRUE(url.ends_with("/preview/" + session + "/" + server_->state().preview_token + "/index.html")) << url;
  EXPECT_EQ(status_of(url), 200);

  const json second = answer(start_command, request(thread.id));
  EXPECT_EQ(second["terminal"]["id"], first["terminal"]["id"]);
  EXPECT_EQ(second["url"], url);
  EXPECT_EQ(preview_terminals(thread.id), 1U);

  answer(archive_thread_command, {{"threadId", thread.id}});
  EXPECT_EQ(status_of(url), 404);
  EXPECT_EQ(preview_terminals(thread.id), 0U);
}

TEST_F(ThreadPreviewTest, ASecondStartAnswersTheRunningTerminalWithoutTheCommand) {
  const auto thread = add_thread();
  testing::write_file(std::filesystem::path(thread.worktree_path) / "package.json", R"({"scripts":{"dev":"vite"}})");
  const json first = answer(start_command, request(thread.id));
  EXPECT_EQ(first["command"], "npm run dev");
  EXPECT_EQ(first["url"], nullptr);
  const json second = answer(start_command, request(thread.id));
  EXPECT_EQ(second["terminal"]["id"], first["terminal"]["id"]);
  EXPECT_EQ(second["command"], nullptr);
  EXPECT_EQ(second["url"], nullptr);

  EXPECT_EQ(answer(stop_command, {{"threadId", thread.id}}), nullptr);
  EXPECT_EQ(preview_terminals(thread.id), 0U);
  EXPECT_EQ(answer(stop_command, {{"threadId", thread.id}}), nullptr);
}

TEST_F(ThreadPreviewTest, RefusalsUseTheThreadsOwnWords) {
  const auto thread = add_thread();
  EXPECT_EQ(failure(start_command, request(thread.id, json(std::vector<std::string>(501, "a.txt")))), preview_failed);
  EXPECT_EQ(failure(start_command, request(thread.id, json::array({"../up.txt"}))), preview_failed);
  EXPECT_EQ(preview_terminals(thread.id), 0U);
  EXPECT_EQ(failure(start_command, request(support::new_uuid_text())), not_found);
  EXPECT_EQ(failure(stop_command, {{"threadId", support::new_uuid_text()}}), not_found);
  EXPECT_EQ(failure(start_command, request("thread")), invalid_argument);
  auto extra = request(thread.id);
  extra["extra"] = true;
  EXPECT_FALSE(fixture_.call_request(start_command, extra).plain_failure().empty());
  EXPECT_FALSE(fixture_.call_request(stop_command, {{"threadId", thread.id}, {"extra", 1}}).plain_failure().empty());

  sql("UPDATE workspace_threads SET worktree_path = '  ' WHERE id = '" + thread.id + "'");
  EXPECT_EQ(failure(start_command, request(thread.id)), invalid_state);
}

}  // namespace
}  // namespace brindlemoor::thread_commands::test
