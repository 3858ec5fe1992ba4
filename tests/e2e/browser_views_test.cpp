// The browser views of the real binary: a view's browser and profile folder
// do not outlive the application, whether it quits or is killed.

#include "running_app.hpp"

#include "fixtures/event_stream_reader.hpp"
#include "fixtures/eventually.hpp"
#include "fixtures/temp_dir.hpp"
#include "platform/process_test_support.hpp"
#include "support/random/uuid.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <csignal>
#include <filesystem>
#include <memory>
#include <mutex>
#include <thread>

namespace brindlemoor::testing {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using nlohmann::json;

// Live processes started with a profile folder under `profiles`.
int browsers_on(const fs::path& profiles) {
  const std::string wanted = "--user-data-dir=" + profiles.string();
  int count = 0;
  std::error_code ignored;
  for (const auto& entry : fs::directory_iterator("/proc", ignored)) {
    const std::string command_line = read_whole_file(entry.path() / "cmdline");
    if (command_line.find(wanted) == std::string::npos) continue;
    const std::string stat = read_whole_file(entry.path() / "stat");
    const auto name_end = stat.rfind(')');
    if (name_end != std::string::npos && name_end + 2 < stat.size() && stat[name_end + 2] != 'Z') ++count;
  }
  return count;
}

bool holds_profiles(const fs::path& profiles) {
  std::error_code ignored;
  for (const auto& entry : fs::directory_iterator(profiles, ignored)) {
    if (entry.path().filename().string().starts_with("phase9-")) return true;
  }
  return false;
}

// The main window's event stream, as the front end reads it.
// The application's event stream.
class EventReader : public testing::EventStreamReader {
 public:
  explicit EventReader(const RunningApp& app)
      : EventStreamReader(std::make_unique<httplib::Client>(app.client()), "/events") {}
};

class DesktopBrowserViews : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!fs::exists("/usr/bin/chromium")) GTEST_SKIP() << "/usr/bin/chromium is not installed (scripts/bootstrap installs it)";
    app = std::make_unique<RunningApp>(std::vector<std::string>{},
                                       std::map<std::string, std::string>{
                                           {"BRINDLEMOOR_DATA_DIR", data.string()},
                                           {"BRINDLEMOOR_PHASE9_CLEANUP_TRACE", "1"},
                                           {"BRINDLEMOOR_SHELL_PORT", "0"},
                                           {"HOME", home.path().string()},
                                           {"XDG_CONFIG_HOME", (home / "xdg-config").string()},
                                           {"XDG_DATA_HOME", (home / "xdg-data").string()},
                                       });
    ASSERT_TRUE(app->started()) << app->start_line();
  }

  // Opens a blank view and answers once its browser runs; the front end
  // hears of it with the answer's own payload.
  void open_view() {
    EventReader events(*app);
    ASSERT_TRUE(eventually([&] { return events.received().starts_with(": connected"); }));
    const std::string id = support::new_uuid_text();
    const auto created =
        app->post("phase_nine_create_browser_view", json({{"request", {{"id", id}, {"url", "about:blank"}}}}).dump());
    ASSERT_TRUE(created);
    ASSERT_EQ(created->status, 200) << created->body;
    EXPECT_EQ(json::parse(created->body)["id"], id);
    const std::string event = "event: brindlemoor://browser-view-state\ndata: " + created->body + "\n\n";
    EXPECT_TRUE(eventually([&] { return events.received().find(event) != std::string::npos; })) << events.received();
    EXPECT_GT(browsers_on(profiles), 0);
    EXPECT_TRUE(holds_profiles(profiles));
  }

  TempDir home;
  fs::path data = home / "data";
  fs::path profiles = data / "browser-profiles";
  std::unique_ptr<RunningApp> app;
};

TEST_F(DesktopBrowserViews, QuittingLeavesNoBrowserAndNoProfile) {
  open_view();
  ASSERT_TRUE(app->post("resolve_main_window_close", R"({"request":{"action":"quit"}})"));
  EXPECT_EQ(app->wait_for_exit(30s), 0);
  EXPECT_TRUE(eventually([&] { return browsers_on(profiles) == 0; }));
  EXPECT_FALSE(holds_profiles(profiles));
}

TEST_F(DesktopBrowserViews, AKilledApplicationsProfilesAreRemovedByTheCleanUpTask) {
  open_view();
  // The clean-up task starts beside the application and takes its hold on it
  // in its own time: only a kill after that leaves the run to it.
  ASSERT_TRUE(eventually([&] { return cleanup_task_waits(data); }));
  ASSERT_EQ(::kill(app->pid(), SIGKILL), 0);
  app->wait_for_exit(30s);
  EXPECT_TRUE(eventually([&] { return read_whole_file(data / "phase9-cleanup-trace.txt") == "cleanup-finished"; }));
  EXPECT_TRUE(eventually([&] { return browsers_on(profiles) == 0; }));
  EXPECT_FALSE(holds_profiles(profiles));
}

}  // namespace
}  // namespace brindlemoor::testing
