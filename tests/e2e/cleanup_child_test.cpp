#include "running_app.hpp"

#include "fixtures/eventually.hpp"
#include "fixtures/temp_dir.hpp"
#include "platform/process_test_support.hpp"
#include "support/random/uuid.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <csignal>

#include <filesystem>
#include <fstream>
#include <memory>
#include <thread>

namespace brindlemoor::testing {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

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

// The processes carrying the marker that run `sleep 1000`.
std::size_t marked_sleepers(const std::string& marker) {
  std::size_t count = 0;
  for (const pid_t pid : processes_marked(marker)) {
    const std::string command_line = read_whole_file(fs::path("/proc") / std::to_string(pid) / "cmdline");
    if (command_line.find(std::string("sleep\0" "1000", 10)) != std::string::npos) ++count;
  }
  return count;
}

TEST(DesktopCleanUp, TheChildEndsWhatTheApplicationStartedOnceItIsKilled) {
  TempDir home;
  const fs::path data = home / "data";
  const fs::path bin = home / "bin";
  fs::create_directories(bin);
  // An agent that leaves one process in a session of its own and one in its
  // session that a hang-up does not end, and then waits.
  {
    std::ofstream agent(bin / "goose");
    agent << "#!/bin/sh\n"
             "/usr/bin/setsid /bin/sleep 1000 </dev/null >/dev/null 2>&1 &\n"
             "(trap '' HUP; exec /bin/sleep 1000 </dev/null >/dev/null 2>&1) &\n"
             "read line\n";
  }
  fs::permissions(bin / "goose", fs::perms::owner_all);
  const auto marker = unique_marker("killed-app");
  auto app = std::make_unique<RunningApp>(std::vector<std::string>{},
                                          std::map<std::string, std::string>{
                                              {"BM_TEST_MARK", marker},
                                              {"BRINDLEMOOR_DATA_DIR", data.string()},
                                              {"BRINDLEMOOR_SHELL_PORT", "0"},
                                              {"HOME", home.path().string()},
                                              {"PATH", bin.string() + ":/usr/bin:/bin"},
                                              {"XDG_CONFIG_HOME", (home / "xdg-config").string()},
                                              {"XDG_DATA_HOME", (home / "xdg-data").string()},
                                          });
  ASSERT_TRUE(app->started()) << app->start_line();
  ASSERT_TRUE(app->post("phase_one_diagnostic", R"({"probeId":"e2e-1","renderer":"desktop-ui-phase-1"})"));
  ASSERT_TRUE(eventually([&] { return cleanup_task_waits(data); }));
  const auto started = app->post("phase_six_start_global_terminal",
                                 nlohmann::json{{"request", {{"cwd", home.path().string()}, {"profileId", "goose"}}}}.dump());
  ASSERT_TRUE(started && started->status == 200) << (started ? started->body : std::string("no answer"));
  ASSERT_TRUE(eventually([&] { return marked_sleepers(marker) == 2; }));

  ::kill(app->pid(), SIGKILL);
  // Everything it started ends within 5 s, the clean-up child itself included.
  const auto deadline = std::chrono::steady_clock::now() + 5s;
  bool gone = false;
  while (!gone && std::chrono::steady_clock::now() < deadline) {
    gone = processes_marked(marker).empty();
    if (!gone) std::this_thread::sleep_for(20ms);
  }
  EXPECT_TRUE(gone) << processes_marked(marker).size() << " still run";
  kill_marked(marker);
}

}  // namespace
}  // namespace brindlemoor::testing
