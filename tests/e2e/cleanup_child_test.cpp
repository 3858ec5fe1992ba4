#include "running_app.hpp"

#include "fixtures/eventually.hpp"
#include "fixtures/temp_dir.hpp"
#include "platform/process_test_support.hpp"
#include "support/uuid.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <thread>

namespace brindlemoor::testing {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// The clean-up task started for this data folder, once it waits for the
// application: it holds a process descriptor and sleeps.
bool cleanup_task_waits(const fs::path& data) {
  std::error_code ignored;
  for (const auto& entry : fs::directory_iterator("/proc", ignored)) {
    const std::string command_line = read_whole_file(entry.path() / "cmdline");
    if (command_line.find("--brindlemoor-phase9-profile-cleanup") == std::string::npos ||
        command_line.find(data.string()) == std::string::npos) {
      continue;
    }
    bool holds_process = false;
    for (const auto& fd : fs::directory_iterator(entry.path() / "fd", ignored)) {
      if (fs::read_symlink(fd.path(), ignored).string() == "anon_inode:[pidfd]") holds_process = true;
    }
    const std::string stat = read_whole_file(entry.path() / "stat");
    const auto name_end = stat.rfind(')');
    return holds_process && name_end != std::string::npos && stat.substr(name_end + 2, 1) == "S";
  }
  return false;
}

TEST(DesktopCleanUp, TheChildStartedAtSetUpTidiesTheRunOnceTheApplicationHasEnded) {
  TempDir home;
  const fs::path data = home / "data";
  auto app =
      std::make_unique<RunningApp>(std::vector<std::string>{}, std::map<std::string, std::string>{
                                                                   {"BRINDLEMOOR_DATA_DIR", data.string()},
                                                                   {"BRINDLEMOOR_PHASE9_CLEANUP_TRACE", "1"},
                                                                   {"BRINDLEMOOR_SHELL_PORT", "0"},
                                                                   {"HOME", home.path().string()},
                                                                   {"XDG_CONFIG_HOME", (home / "xdg-config").string()},
                                                                   {"XDG_DATA_HOME", (home / "xdg-data").string()},
                                                               });
  ASSERT_TRUE(app->started()) << app->start_line();
  // Invocations wait for the set-up: once one is answered, set-up is done.
  ASSERT_TRUE(app->post("phase_one_diagnostic", R"({"probeId":"e2e-1","renderer":"desktop-ui-phase-1"})"));

  fs::path records;
  for (const auto& entry : fs::directory_iterator(data)) {
    if (entry.path().filename().string().starts_with("terminal-cleanup-")) records = entry.path();
  }
  ASSERT_FALSE(records.empty());
  const std::string run_id = records.filename().string().substr(17);
  std::string profile_id = support::to_string(support::new_uuid_v4());
  std::erase(profile_id, '-');
  const fs::path profile = data / "browser-profiles" / ("phase9-agent-" + run_id + "-" + profile_id);
  fs::create_directories(profile);
  std::ofstream(profile / ".brindlemoor-phase9-profile") << "brindlemoor phase9 owned profile " << run_id << "\n";

  ASSERT_TRUE(eventually([&] { return cleanup_task_waits(data); }));
  EXPECT_TRUE(fs::exists(records));
  ASSERT_TRUE(app->post("resolve_main_window_close", R"({"request":{"action":"quit"}})"));
  EXPECT_EQ(app->wait_for_exit(20s), 0);

  EXPECT_TRUE(eventually([&] { return read_whole_file(data / "phase9-cleanup-trace.txt") == "cleanup-finished"; }));
  EXPECT_FALSE(fs::exists(records));
  EXPECT_FALSE(fs::exists(profile));
}

}  // namespace
}  // namespace brindlemoor::testing
