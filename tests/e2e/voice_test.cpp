#include "running_app.hpp"

#include "fixtures/eventually.hpp"
#include "fixtures/temp_dir.hpp"
#include "platform/process_test_support.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <memory>
#include <string>

namespace brindlemoor::testing {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// The live children of `parent` whose command line names the speech worker.
std::vector<int> speech_workers_of(int parent) {
  std::vector<int> found;
  for (const auto& entry : fs::directory_iterator("/proc")) {
    const std::string name = entry.path().filename();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    const std::string stat = read_whole_file(entry.path() / "stat");
    const auto name_end = stat.rfind(')');
    if (name_end == std::string::npos || name_end + 4 >= stat.size() || stat[name_end + 2] == 'Z') continue;
    if (std::stoi(stat.substr(name_end + 4)) != parent) continue;
    if (read_whole_file(entry.path() / "cmdline").find("worker.py") != std::string::npos) {
      found.push_back(std::stoi(name));
    }
  }
  return found;
}

bool alive(int pid) {
  const std::string stat = read_whole_file("/proc/" + std::to_string(pid) + "/stat");
  const auto name_end = stat.rfind(')');
  return name_end != std::string::npos && name_end + 2 < stat.size() && stat[name_end + 2] != 'Z';
}

TEST(DesktopVoice, QuittingTheApplicationLeavesNoSpeechWorker) {
  TempDir home;
  RunningApp app({}, {{"BRINDLEMOOR_DATA_DIR", (home / "data").string()},
                      {"HOME", home.path().string()},
                      {"XDG_DATA_HOME", (home / "xdg-data").string()},
                      {"XDG_CONFIG_HOME", (home / "xdg-config").string()},
                      {"BRINDLEMOOR_SHELL_PORT", "0"},
                      {"BRINDLEMOOR_VOICE_OUTPUT_WAV", (home / "chime.wav").string()}});
  ASSERT_TRUE(app.started()) << app.start_line();

  auto status = app.post("phase_voice_request", R"({"request":{"operation":"status"}})");
  ASSERT_TRUE(status);
  EXPECT_EQ(status->body, R"({"ready":false,"gpuInstalled":false,"gpuVerified":false,"installing":false})");
  auto setup = app.post("phase_voice_request", R"({"request":{"operation":"setup"}})");
  ASSERT_TRUE(setup);
  ASSERT_EQ(setup->body, R"({"ready":true})");
  auto chime = app.post("phase_voice_request", R"({"request":{"operation":"preview_chime","sound":4}})");
  ASSERT_TRUE(chime);
  EXPECT_EQ(chime->body, R"({"played":true})");
  const auto workers = speech_workers_of(app.pid());
  ASSERT_EQ(workers.size(), 1U);

  auto quit = app.post("resolve_main_window_close", R"({"request":{"action":"quit"}})");
  ASSERT_TRUE(quit);
  EXPECT_EQ(app.wait_for_exit(std::chrono::seconds(30)), 0);
  EXPECT_TRUE(eventually([&] { return !alive(workers.front()); }));
}

}  // namespace
}  // namespace brindlemoor::testing
