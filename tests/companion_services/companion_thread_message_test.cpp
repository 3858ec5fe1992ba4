#include "companion_services/companion_action_services.hpp"

#include "thread_runtime/runtime_test_support.hpp"

#include <gtest/gtest.h>

// A namespace of its own: the suite's files are compiled together.
namespace brindlemoor::companion_services::thread_message_test {
namespace {

using nlohmann::json;
using thread_runtime::test::handshake;
using thread_runtime::test::notify;
using thread_runtime::test::read_all;
using thread_runtime::test::receive;
using thread_runtime::test::reply;
using thread_runtime::test::steps;

// The fake agents first on PATH, as the desktop's send finds them.
class CompanionThreadMessageTest : public thread_runtime::test::ThreadRuntimeTest {
 protected:
  testing::ScopedEnvironment path_{"PATH", testing::fake_agent_search_path(bin_)};
};

TEST_F(CompanionThreadMessageTest, TheMessageReachesTheThreadAndTheThreadViewAnswers) {
  const std::vector<json> turn = {receive, reply({{"turn", {{"id", "turn-1"}}}}),
                                  notify("turn/started", {{"turn", {{"id", "turn-1"}}}}),
                                  notify("turn/completed", {{"turn", {{"id", "turn-1"}}}})};
  record(steps(handshake(), steps(turn, {read_all})));
  const auto thread = add_thread();
  const auto view = companion_thread_message_service(*state_, services_, thread.id, "hello");
  ASSERT_TRUE(view) << view.error();
  EXPECT_EQ((*view)["thread"]["id"], thread.id);
  const auto& last = (*view)["events"].back();
  EXPECT_EQ(last["kind"], "user-message");
  EXPECT_EQ(last["text"], "hello");
  ASSERT_TRUE(thread_runtime::test::eventually(
      [&] { return !events_of(thread.id, threads::CanonicalEventKind::TurnCompleted).empty(); }));
  const auto read = inputs();
  ASSERT_GE(read.size(), 4U);
  EXPECT_EQ(read[3]["params"]["input"][0]["text"], "hello");
}

TEST_F(CompanionThreadMessageTest, ABusyThreadAnswersTheThreadLayersMessage) {
  const auto thread = add_thread([](threads::WorkspaceThread& t) { t.status = threads::ThreadStatus::running; });
  const auto refused = companion_thread_message_service(*state_, services_, thread.id, "hello");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "Wait for the active thread turn to finish or stop it first.");
  EXPECT_FALSE(companion_thread_message_service(*state_, services_, "no-such-thread", "hello"));
}

}  // namespace
}  // namespace brindlemoor::companion_services::thread_message_test
