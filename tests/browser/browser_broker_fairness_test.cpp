// The broker's agents are not locked out by a local process that takes every
// place of its server with connections that never ask anything.

#include "browser/broker/browser_broker.hpp"
#include "browser/broker/browser_broker_server.hpp"
#include "fixtures/raw_http.hpp"
#include "fixtures/temp_dir.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include <sys/resource.h>

namespace brindlemoor::browser {
namespace {

// More connections than the broker has places, both ends of each in this process.
constexpr int crowd = 520;

class BrokerFairness : public ::testing::Test {
 protected:
  void SetUp() override {
    rlimit files{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &files), 0);
    if (files.rlim_cur < 2048) {
      files.rlim_cur = std::min<rlim_t>(files.rlim_max, 2048);
      ::setrlimit(RLIMIT_NOFILE, &files);
    }
    if (files.rlim_cur < 2048) GTEST_SKIP() << "too few descriptors for the connections";
    auto started = start_browser_broker(std::make_shared<BrowserBroker>(), folder.path(),
                                        [](const NativeBrowserRequest&) -> std::expected<nlohmann::json, BrokerError> {
                                          return nlohmann::json::object();
                                        });
    ASSERT_TRUE(started) << started.error().reason;
    broker = std::move(*started);
  }

  const BrokerState& state() const { return broker->state(); }

  testing::RawAnswer health() const {
    return testing::raw_exchange(state().port,
                                 testing::RawRequest{.method = "GET",
                                                     .target = "/health",
                                                     .headers = {{"Authorization", "Bearer " + state().token}},
                                                     .body = {},
                                                     .declared_length = std::nullopt,
                                                     .cut_at = {}});
  }

  testing::TempDir folder;
  std::unique_ptr<BrowserBrokerServer> broker;
};

TEST_F(BrokerFairness, TheBearerIsAnsweredWhileMoreIdleConnectionsThanPlacesAreHeld) {
  std::vector<std::unique_ptr<testing::HeldConnection>> idle;
  for (int i = 0; i < crowd; ++i) idle.push_back(std::make_unique<testing::HeldConnection>(state().port));
  const auto healthy = health();
  EXPECT_EQ(healthy.status, 200);
  EXPECT_EQ(healthy.body, R"({"ok":true})");
}

// One runaway agent that keeps more connections open with its token than
// there are places does not starve the others: each newcomer takes the place
// of the connection idle longest.
TEST_F(BrokerFairness, AnAgentIsAnsweredWhileMoreIdleTokenHoldersThanPlacesAreHeld) {
  const std::string request =
      "GET /health HTTP/1.1\r\nHost: 127.0.0.1\r\nAuthorization: Bearer " + state().token + "\r\n\r\n";
  std::vector<std::unique_ptr<testing::HeldConnection>> holders;
  for (int i = 0; i < crowd; ++i) {
    holders.push_back(std::make_unique<testing::HeldConnection>(state().port, request));
    ASSERT_TRUE(holders.back()->read_until(R"({"ok":true})")) << i;
  }
  EXPECT_EQ(health().status, 200);
  EXPECT_TRUE(holders.front()->read_to_close());
}

}  // namespace
}  // namespace brindlemoor::browser
