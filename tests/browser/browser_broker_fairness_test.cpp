// The broker's agents are not locked out by a local process that takes every
// place of its server with connections that never ask anything.

#include "browser/broker/browser_broker_server.hpp"
#include "fixtures/raw_http.hpp"
#include "fixtures/temp_dir.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include <sys/resource.h>

namespace brindlemoor::browser {
namespace {

TEST(BrokerFairness, TheBearerIsAnsweredWhileMoreIdleConnectionsThanPlacesAreHeld) {
  // Both ends of every connection live in this process.
  rlimit files{};
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &files), 0);
  if (files.rlim_cur < 2048) {
    files.rlim_cur = std::min<rlim_t>(files.rlim_max, 2048);
    ::setrlimit(RLIMIT_NOFILE, &files);
  }
  if (files.rlim_cur < 2048) GTEST_SKIP() << "too few descriptors for the connections";

  testing::TempDir folder;
  auto started = start_browser_broker(std::make_shared<BrowserBroker>(), folder.path(),
                                      [](const NativeBrowserRequest&) -> std::expected<nlohmann::json, BrokerError> {
                                        return nlohmann::json::object();
                                      });
  ASSERT_TRUE(started) << started.error().reason;
  const auto& state = (*started)->state();
  std::vector<std::unique_ptr<testing::HeldConnection>> idle;
  for (int i = 0; i < 520; ++i) idle.push_back(std::make_unique<testing::HeldConnection>(state.port));
  const auto healthy =
      testing::raw_exchange(state.port, testing::RawRequest{.method = "GET",
                                                            .target = "/health",
                                                            .headers = {{"Authorization", "Bearer " + state.token}},
                                                            .body = {},
                                                            .declared_length = std::nullopt,
                                                            .cut_at = {}});
  EXPECT_EQ(healthy.status, 200);
  EXPECT_EQ(healthy.body, R"({"ok":true})");
}

}  // namespace
}  // namespace brindlemoor::browser
