#include "running_app.hpp"

#include "fixtures/temp_dir.hpp"
#include "storage/open_database.hpp"
#include "storage/runtime_meta.hpp"
#include "support/uuid.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <nlohmann/json.hpp>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>

namespace brindlemoor::testing {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

class Desktop : public ::testing::Test {
 protected:
  TempDir home;
  fs::path data = home / "data";
  std::unique_ptr<RunningApp> app;

  void start(std::vector<std::string> arguments = {}, std::map<std::string, std::string> env = {}) {
    env.try_emplace("BRINDLEMOOR_DATA_DIR", data.string());
    env.try_emplace("HOME", home.path().string());
    env.try_emplace("XDG_DATA_HOME", (home / "xdg-data").string());
    env.try_emplace("XDG_CONFIG_HOME", (home / "xdg-config").string());
    env.try_emplace("BRINDLEMOOR_SHELL_PORT", "0");
    app = std::make_unique<RunningApp>(std::move(arguments), std::move(env));
    ASSERT_TRUE(app->started()) << app->start_line();
    // Invocations wait for the set-up: once one is answered, set-up is done.
    auto probe = app->post("phase_one_diagnostic", R"({"probeId":"e2e-1","renderer":"desktop-ui-phase-1"})");
    ASSERT_TRUE(probe);
    ASSERT_EQ(probe->status, 200) << probe->body;
    ASSERT_EQ(json::parse(probe->body)["ready"], true);
  }

  json windows() const {
    auto result = app->client().Get("/windows");
    return result ? json::parse(result->body) : json();
  }
};

TEST_F(Desktop, StartsOnItsDataFolderAndAnswersCommandsThroughTheShell) {
  start();
  EXPECT_TRUE(fs::exists(data / "brindlemoor.sqlite"));
  EXPECT_TRUE(fs::is_directory(data / "browser-profiles"));
  int cleanup_folders = 0;
  for (const auto& entry : fs::directory_iterator(data)) {
    const std::string name = entry.path().filename();
    if (name.starts_with("terminal-cleanup-") && support::parse_uuid(name.substr(17))) ++cleanup_folders;
  }
  EXPECT_EQ(cleanup_folders, 1);
  struct stat info {};
  ASSERT_EQ(stat((data / "window-shell.json").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600U);

  auto unknown = app->post("Phase_one_diagnostic", "{}");
  ASSERT_TRUE(unknown);
  EXPECT_EQ(unknown->status, 404);
  EXPECT_EQ(json::parse(unknown->body), "Command Phase_one_diagnostic not found");

  httplib::Client anonymous("127.0.0.1", app->port());
  EXPECT_EQ(anonymous.Post("/ipc/phase_one_diagnostic", "{}", "application/json")->status, 401);
  auto foreign =
      app->client().Post("/ipc/phase_one_diagnostic", {{"Host", "attacker.example"}}, "{}", "application/json");
  ASSERT_TRUE(foreign);
  EXPECT_EQ(foreign->status, 403);
}

TEST_F(Desktop, ServesThePagesWithTheirSecurityPolicy) {
  start();
  struct Case {
    std::string path;
    std::string title;
  };
  for (const Case& c : {Case{"/", "<title>Brindlemoor</title>"}, Case{"/nope", "<title>Brindlemoor</title>"},
                        Case{"/dictation", "<title>Brindlemoor Voice</title>"}}) {
    auto page = app->client().Get(c.path);
    ASSERT_TRUE(page) << c.path;
    EXPECT_EQ(page->status, 200);
    EXPECT_NE(page->body.find(c.title), std::string::npos) << c.path;
    EXPECT_TRUE(page->has_header("Content-Security-Policy")) << c.path;
  }
}

TEST_F(Desktop, HidesToTheTrayOpensAgainAndQuitsThroughTheShutdown) {
  start();
  EXPECT_EQ(windows()["main"]["visible"], true);
  auto hidden = app->post("resolve_main_window_close", R"({"request":{"action":"background"}})");
  ASSERT_TRUE(hidden);
  EXPECT_EQ(hidden->body, "null");
  EXPECT_EQ(windows()["main"]["visible"], false);

  ASSERT_TRUE(app->client().Post("/tray/menu/brindlemoor-open", "", "application/json"));
  EXPECT_EQ(windows()["main"]["visible"], true);

  auto quit = app->post("resolve_main_window_close", R"({"request":{"action":"quit"}})");
  ASSERT_TRUE(quit);
  EXPECT_EQ(quit->body, "null");
  EXPECT_EQ(app->wait_for_exit(std::chrono::seconds(20)), 0);
}

TEST_F(Desktop, IgnoresARelativeDataFolder) {
  start({}, {{"BRINDLEMOOR_DATA_DIR", "relative/data"}});
  EXPECT_TRUE(fs::exists(home / "xdg-data" / "brindlemoor" / "brindlemoor.sqlite"));
  EXPECT_FALSE(fs::exists(data));
}

TEST_F(Desktop, StartsHiddenOnlyWhenAskedAndTheBackgroundRunnerIsOn) {
  start({"--background"});
  EXPECT_EQ(windows()["main"]["visible"], true);  // the runner is off on a new installation
  EXPECT_FALSE(fs::exists(home / "xdg-config" / "autostart" / "brindlemoor.desktop"));
  app.reset();
  {
    auto opened = storage::open_database(data);
    ASSERT_TRUE(opened);
    ASSERT_TRUE(storage::write_runtime_meta(*opened->database, storage::meta_keys::background_runner_enabled, "true"));
  }
  start({"--background"});
  EXPECT_EQ(windows()["main"]["visible"], false);
  std::ifstream entry(home / "xdg-config" / "autostart" / "brindlemoor.desktop");
  std::string text((std::istreambuf_iterator<char>(entry)), std::istreambuf_iterator<char>());
  EXPECT_NE(text.find(" \"--background\"\n"), std::string::npos) << text;
  ASSERT_TRUE(app->client().Post("/tray/click", "", "application/json"));
  EXPECT_EQ(windows()["main"]["visible"], true);
}

// The page, loaded in a real browser, reaches the back end through the shell.
TEST_F(Desktop, LoadsThePageInAHeadlessBrowserThatGetsACommandAnswer) {
  const char* chromium = "/usr/bin/chromium";
  ASSERT_TRUE(fs::exists(chromium)) << "scripts/bootstrap installs chromium";
  start();
  TempDir profile;
  const std::string command = std::string(chromium) +
                              " --headless --no-sandbox --disable-gpu --disable-quic --no-first-run"
                              " --disable-background-networking --disable-component-update --disable-sync"
                              " --user-data-dir=" +
                              profile.path().string() + " --virtual-time-budget=10000 --dump-dom '" + app->url() +
                              "/?token=" + app->token() + "' 2>/dev/null";
  std::string dom;
  std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
  ASSERT_TRUE(pipe);
  char buffer[4096];
  while (std::size_t n = std::fread(buffer, 1, sizeof buffer, pipe.get())) dom.append(buffer, n);
  EXPECT_NE(dom.find("data-probe=\"ready\""), std::string::npos) << dom;
  EXPECT_NE(dom.find("desktop-ui-phase-1"), std::string::npos);
}

}  // namespace
}  // namespace brindlemoor::testing
