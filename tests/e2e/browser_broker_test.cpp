// The application's browser broker as agents meet it: found through
// browser-broker.json in the data folder, called with its bearer token.

#include "running_app.hpp"

#include "fixtures/raw_http.hpp"
#include "fixtures/temp_dir.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <fstream>
#include <memory>
#include <regex>
#include <sstream>

namespace brindlemoor::testing {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

std::string file_text(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

class ApplicationBroker : public ::testing::Test {
 protected:
  std::map<std::string, std::string> environment() const {
    return {{"BRINDLEMOOR_DATA_DIR", data.string()},
            {"HOME", home.path().string()},
            {"XDG_DATA_HOME", (home / "xdg-data").string()},
            {"XDG_CONFIG_HOME", (home / "xdg-config").string()},
            {"BRINDLEMOOR_SHELL_PORT", "0"}};
  }

  void start() {
    app = std::make_unique<RunningApp>(std::vector<std::string>{}, environment());
    ASSERT_TRUE(app->started()) << app->start_line();
    // Invocations wait for the set-up: once one is answered, set-up is done.
    auto probe = app->post("phase_one_diagnostic", R"({"probeId":"e2e-1","renderer":"desktop-ui-phase-1"})");
    ASSERT_TRUE(probe);
    ASSERT_EQ(probe->status, 200) << probe->body;
  }

  void quit() {
    auto answer = app->post("resolve_main_window_close", R"({"request":{"action":"quit"}})");
    ASSERT_TRUE(answer);
    EXPECT_EQ(app->wait_for_exit(std::chrono::seconds(20)), 0);
  }

  // The broker's state file, read as an agent's tool server reads it.
  json broker_state() const { return json::parse(file_text(data / "browser-broker.json"), nullptr, false); }

  RawAnswer post_action(const json& body) const {
    const auto state = broker_state();
    return raw_exchange(state["port"].get<std::uint16_t>(),
                        {"POST",
                         "/action",
                         {{"Authorization", "Bearer " + state["token"].get<std::string>()}},
                         body.dump(),
                         std::nullopt});
  }

  TempDir home;
  fs::path data = home / "data";
  std::unique_ptr<RunningApp> app;
};

TEST_F(ApplicationBroker, RunsWhileTheApplicationRunsAndRemovesItsStateFileOnQuit) {
  start();
  const std::string text = file_text(data / "browser-broker.json");
  EXPECT_TRUE(
      std::regex_match(text, std::regex(R"(\{"previewToken":"[0-9a-f]{64}","port":[0-9]+,"token":"[0-9a-f]{64}"\})")))
      << text;
  struct stat info {};
  ASSERT_EQ(stat((data / "browser-broker.json").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600U);

  const auto state = broker_state();
  const auto port = state["port"].get<std::uint16_t>();
  const auto health = raw_exchange(
      port, {"GET", "/health", {{"Authorization", "Bearer " + state["token"].get<std::string>()}}, {}, {}});
  EXPECT_EQ(health.status, 200);
  EXPECT_EQ(health.body, R"({"ok":true})");
  EXPECT_EQ(raw_exchange(port, {"GET", "/health", {}, {}, {}}).status, 401);

  // Agents' actions run on a browser view of the session's own: a refused
  // address fails before any browser starts, a snapshot captures the blank
  // page the view opens on, and closing ends the session's browser.
  fs::create_directories(data / "worktrees" / "run");
  const std::string session = "5b3f6f0e-8c1d-4f7a-9b2e-3d4c5a6b7c8d";
  const json root = (data / "worktrees" / "run").string();
  const auto refused =
      post_action({{"session", session}, {"root", root}, {"action", "navigate"}, {"url", "file:///etc/passwd"}});
  EXPECT_EQ(refused.status, 500);
  EXPECT_EQ(refused.body, R"({"error":"The browser action failed."})");
  const auto snapshot = post_action({{"session", session}, {"root", root}, {"action", "snapshot"}});
  ASSERT_EQ(snapshot.status, 200) << snapshot.body;
  const auto captured = json::parse(snapshot.body);
  EXPECT_EQ(captured["url"], "about:blank");
  EXPECT_EQ(captured["message"], "Captured the DOM snapshot and current page image.");
  const auto closed = post_action({{"session", session}, {"root", root}, {"action", "close"}});
  EXPECT_EQ(closed.status, 200);
  EXPECT_EQ(closed.body, R"({"message":"Browser session closed."})");

  quit();
  EXPECT_FALSE(fs::exists(data / "browser-broker.json"));
}

TEST_F(ApplicationBroker, LeavesAStateFileThatAnotherInstanceRewrote) {
  start();
  const std::string other = R"({"previewToken":"aa","port":1,"token":"bb"})";
  std::ofstream(data / "browser-broker.json", std::ios::trunc) << other;
  quit();
  EXPECT_EQ(file_text(data / "browser-broker.json"), other);
}

TEST_F(ApplicationBroker, DoesNotStartOverAFolderOrALinkAtItsStateFile) {
  fs::create_directories(data / "browser-broker.json");
  {
    RunningApp refused({}, environment());
    EXPECT_EQ(refused.wait_for_exit(std::chrono::seconds(30)), 1);
  }
  fs::remove(data / "browser-broker.json");
  fs::create_symlink(home / "elsewhere.json", data / "browser-broker.json");
  {
    RunningApp refused({}, environment());
    EXPECT_EQ(refused.wait_for_exit(std::chrono::seconds(30)), 1);
  }
  EXPECT_FALSE(fs::exists(home / "elsewhere.json"));
}

}  // namespace
}  // namespace brindlemoor::testing
