#include "app/startup/browser_broker_start.hpp"

#include "browser/broker/broker.hpp"
#include "fixtures/temp_dir.hpp"
#include "support/threads/runtime.hpp"

#include <gtest/gtest.h>

namespace brindlemoor::app {
namespace {

TEST(ApplicationBrowserBroker, ThreadRuntimesSeeTheBrokerRunUntilItStops) {
  support::Runtime runtime(1);
  ipc::AppHandle handle(runtime);
  thread_runtime::ThreadServices threads(handle);
  testing::TempDir data;
  auto registry = std::make_shared<browser::BrowserBroker>();

  auto broker = start_application_browser_broker(registry, data.path(), threads, browser::answer_without_browser_views);
  ASSERT_TRUE(broker) << broker.error();
  ASSERT_TRUE(threads.browser_broker);
  EXPECT_TRUE(threads.browser_broker->is_running());
  EXPECT_TRUE(std::filesystem::exists(data / "browser-broker.json"));

  // The registry takes one broker in a run.
  thread_runtime::ThreadServices later(handle);
  auto second = start_application_browser_broker(registry, data.path(), later, browser::answer_without_browser_views);
  ASSERT_FALSE(second);
  EXPECT_NE(second.error().find("the browser session registry was already initialized"), std::string::npos);
  EXPECT_FALSE(later.browser_broker);

  browser::stop_browser_broker(**broker);
  EXPECT_FALSE(threads.browser_broker->is_running());
}

}  // namespace
}  // namespace brindlemoor::app
