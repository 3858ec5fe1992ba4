#include "connectors/google/loopback_callback.hpp"

#include <gtest/gtest.h>

#include <future>
#include <mutex>
#include <string>
#include <vector>

#include "fixtures/raw_http.hpp"

namespace brindlemoor::connectors {
namespace {

using namespace std::chrono_literals;

// Records the targets it decides and answers each with a short page.
struct RecordingDecider {
  std::mutex mutex;
  std::vector<std::string> targets;
  CallbackDecider decide = [this](std::string_view target) -> CallbackDecision {
    std::lock_guard lock(mutex);
    targets.emplace_back(target);
    return callback_answer(200, {{"Content-Type", "text/plain"}}, "decided");
  };
};

TEST(LoopbackCallback, ConnectionsThatNeverAskNeitherHoldUpNorDecideTheRedirect) {
  auto listener = platform::bind_loopback_listener();
  ASSERT_TRUE(listener);
  auto limits = callback_server_limits();
  limits.max_connections = 2;
  limits.head_timeout = 300ms;
  // A browser's speculative connections: one silent, one that stops halfway
  // through its head. Together they take every place.
  testing::HeldConnection silent(listener->port);
  testing::HeldConnection halfway(listener->port, "GET /?state=half");
  ASSERT_TRUE(silent.connected() && halfway.connected());

  RecordingDecider recorder;
  auto waiting = std::async(std::launch::async, [&] {
    return serve_first_callback(*listener, std::chrono::steady_clock::now() + 60s, {}, recorder.decide, limits);
  });
  testing::RawRequest request;
  request.target = "/?state=s&code=c";
  const auto page = testing::raw_exchange(listener->port, request);
  EXPECT_TRUE(waiting.get());
  EXPECT_EQ(page.status, 200);
  EXPECT_EQ(page.head, "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Length: 7\r\nConnection: close");
  EXPECT_EQ(page.body, "decided");
  EXPECT_EQ(recorder.targets, std::vector<std::string>{"/?state=s&code=c"});
}

TEST(LoopbackCallback, CancellingEndsTheWaitWithoutADecision) {
  auto listener = platform::bind_loopback_listener();
  ASSERT_TRUE(listener);
  RecordingDecider recorder;
  std::stop_source cancel;
  auto waiting = std::async(std::launch::async, [&] {
    return serve_first_callback(*listener, std::chrono::steady_clock::now() + 60s, cancel.get_token(), recorder.decide);
  });
  cancel.request_stop();
  const auto outcome = waiting.get();
  ASSERT_FALSE(outcome);
  EXPECT_EQ(outcome.error(), CallbackWaitFailure::cancelled);
  EXPECT_TRUE(recorder.targets.empty());
}

}  // namespace
}  // namespace brindlemoor::connectors
