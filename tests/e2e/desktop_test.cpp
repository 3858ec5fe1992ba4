#include "running_app.hpp"

#include "fixtures/temp_dir.hpp"
#include "storage/engine/database.hpp"
#include "storage/opening/open_database.hpp"
#include "storage/tables/runtime_meta.hpp"
#include "support/random/uuid.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <nlohmann/json.hpp>

#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string_view>
#include <vector>

namespace brindlemoor::testing {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

class Desktop : public ::testing::Test {
 protected:
  TempDir home;
  fs::path data = home / "data";
  std::unique_ptr<RunningApp> app;

  std::map<std::string, std::string> environment(std::map<std::string, std::string> env) const {
    env.try_emplace("BRINDLEMOOR_DATA_DIR", data.string());
    env.try_emplace("HOME", home.path().string());
    env.try_emplace("XDG_DATA_HOME", (home / "xdg-data").string());
    env.try_emplace("XDG_CONFIG_HOME", (home / "xdg-config").string());
    env.try_emplace("BRINDLEMOOR_SHELL_PORT", "0");
    return env;
  }

  void start(std::vector<std::string> arguments = {}, std::map<std::string, std::string> env = {}) {
    app = std::make_unique<RunningApp>(std::move(arguments), environment(std::move(env)));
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

// The body's text is read once for every command: a key written twice, at
// any depth, is refused with the command's argument error.
TEST_F(Desktop, RefusesARequestThatWritesAKeyTwiceAtAnyDepth) {
  start();
  const std::string prefix = "invalid args `request` for command `phase_seven_create_team`: ";
  struct Case {
    const char* body;
    const char* key;
  };
  const Case cases[] = {
      {R"({"request":{"name":"a","name":"b","workspaceId":"w"}})", "name"},
      {R"({"request":{"name":"a","members":[{"name":"m"},{"name":"n","role":"worker","role":"worker"}]}})", "role"},
      {R"({"request":{"name":"a","policy":{"maxParallelWorkers":1,"maxParallelWorkers":2}}})", "maxParallelWorkers"},
  };
  for (const auto& c : cases) {
    auto answer = app->post("phase_seven_create_team", c.body);
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->status, 400) << c.body;
    EXPECT_EQ(json::parse(answer->body), prefix + "duplicate field `" + c.key + "`") << c.body;
  }
  auto plain = app->post("phase_seven_create_team", R"({"request":{"name":"a","workspaceId":"w"}})");
  ASSERT_TRUE(plain);
  EXPECT_EQ(plain->status, 400);
  EXPECT_EQ(plain->body.find("duplicate field"), std::string::npos) << plain->body;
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

TEST_F(Desktop, KeepsItsDataFolderAndDatabasePrivate) {
  start();
  struct stat info {};
  ASSERT_EQ(stat(data.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0700U);
  int database_files = 0;
  for (const auto& entry : fs::directory_iterator(data)) {
    if (!entry.path().filename().string().starts_with("brindlemoor.sqlite")) continue;
    ++database_files;
    ASSERT_EQ(stat(entry.path().c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600U) << entry.path();
  }
  EXPECT_EQ(database_files, 3);  // the database, its write-ahead log and its shared memory
}

// The database is opened while the shell starts; a failure shows as the
// set-up's own and ends the application before it announces itself, so no
// front end finds a program that is about to go.
TEST_F(Desktop, ADatabaseThatCannotBeOpenedEndsTheSetUpBeforeTheProgramIsAnnounced) {
  fs::create_directories(data / "brindlemoor.sqlite");
  RunningApp failing({}, environment({}));
  EXPECT_FALSE(failing.started()) << failing.start_line();
  EXPECT_EQ(failing.start_line(), "");
  EXPECT_EQ(failing.wait_for_exit(std::chrono::seconds(30)), 1);
  EXPECT_TRUE(fs::is_directory(data / "brindlemoor.sqlite"));
  EXPECT_FALSE(fs::exists(data / "window-shell.json"));
}

TEST_F(Desktop, RefusesAShortTokenFromTheEnvironment) {
  RunningApp refused({}, environment({{"BRINDLEMOOR_SHELL_TOKEN", std::string(31, 't')}}));
  EXPECT_FALSE(refused.started());
  EXPECT_EQ(refused.wait_for_exit(std::chrono::seconds(30)), 1);
}

TEST_F(Desktop, QuitsThroughTheShutdownOnTermInterruptAndHangUp) {
  for (int signal : {SIGTERM, SIGINT, SIGHUP}) {
    start();
    ASSERT_EQ(kill(app->pid(), signal), 0);
    EXPECT_EQ(app->wait_for_exit(std::chrono::seconds(30)), 0) << signal;
  }
}

// The processes whose session is `session`, from /proc.
std::vector<int> session_members(int session) {
  std::vector<int> members;
  for (const auto& entry : fs::directory_iterator("/proc")) {
    const std::string name = entry.path().filename();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    // A process that ends while its file is read makes the read fail: it is no member then.
    std::string text;
    try {
      std::ifstream stat_file(entry.path() / "stat");
      text.assign(std::istreambuf_iterator<char>(stat_file), std::istreambuf_iterator<char>());
    } catch (const std::ios_base::failure&) {
      continue;
    }
    // After the command name in parentheses: state, parent, group, session.
    std::istringstream fields(text.substr(text.rfind(')') + 1));
    std::string state;
    int parent = 0;
    int group = 0;
    int member_session = 0;
    if (fields >> state >> parent >> group >> member_session && member_session == session && state != "Z") {
      members.push_back(std::stoi(name));
    }
  }
  return members;
}

TEST_F(Desktop, ATermSignalSavesTheTranscriptAndEndsTheTerminalSession) {
  const std::string workspace = support::new_uuid_text();
  const std::string terminal = support::new_uuid_text();
  const std::string tab = support::new_uuid_text();
  fs::create_directories(home / "project");
  {
    auto opened = storage::open_database(data);
    ASSERT_TRUE(opened);
    auto db = storage::lock_database(*opened->database);
    ASSERT_TRUE(db);
    const json tabs = json::array({{{"type", "terminal"},
                                    {"activeTerminalId", terminal},
                                    {"id", tab},
                                    {"layout", "grid"},
                                    {"name", "Terminals"},
                                    {"terminals", json::array({{{"id", terminal}, {"kind", "git-bash"}, {"name", "Shell"}}})}}});
    ASSERT_TRUE(db->connection().execute(
        "INSERT INTO workspaces (id, path, name, branch, head_commit, terminal_profiles_json, active_tab_id, "
        "is_visible, last_opened_at) VALUES (?, ?, 'w', 'main', '', ?, ?, 1, '2026-01-01T00:00:00.000Z')",
        workspace, (home / "project").string(), tabs.dump(), tab));
  }
  start({}, {{"BRINDLEMOOR_SHELL_TOKEN", std::string(64, 't')}});
  auto started = app->post("phase_six_start_workspace", json{{"request", {{"workspaceId", workspace}}}}.dump());
  ASSERT_TRUE(started);
  ASSERT_EQ(started->status, 200) << started->body;

  const std::string typed = "echo typed-$((6*7)) token=[$BRINDLEMOOR_SHELL_TOKEN] session=$(cut -d' ' -f6 /proc/$$/stat); sleep 1000 &\r";
  auto written = app->post("phase_six_write_terminal", json{{"request", {{"terminalId", terminal}, {"data", typed}}}}.dump());
  ASSERT_TRUE(written);
  ASSERT_EQ(written->status, 200) << written->body;
  std::string output;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (output.find("typed-42") == std::string::npos && std::chrono::steady_clock::now() < deadline) {
    auto slice = app->post("phase_six_get_terminal_output",
                           json{{"request", {{"terminalId", terminal}, {"offset", 0}, {"waitMs", 200}}}}.dump());
    ASSERT_TRUE(slice);
    output = json::parse(slice->body).value("data", "");
  }
  const auto said = output.find("typed-42 token=[] session=");
  ASSERT_NE(said, std::string::npos) << output;
  const int session = std::stoi(output.substr(said + std::string_view("typed-42 token=[] session=").size()));
  ASSERT_FALSE(session_members(session).empty());

  ASSERT_EQ(kill(app->pid(), SIGTERM), 0);
  EXPECT_EQ(app->wait_for_exit(std::chrono::seconds(30)), 0);
  EXPECT_EQ(session_members(session), std::vector<int>{});

  auto opened = storage::open_database(data);
  ASSERT_TRUE(opened);
  auto db = storage::lock_database(*opened->database);
  ASSERT_TRUE(db);
  auto rows = db->connection().prepare("SELECT output FROM terminal_transcripts WHERE workspace_id = ? AND terminal_id = ?");
  ASSERT_TRUE(rows);
  ASSERT_TRUE(rows->bind_all(workspace, terminal));
  auto found = rows->step();
  ASSERT_TRUE(found && *found);
  EXPECT_NE(rows->text(0).value_or("").find("typed-42"), std::string::npos);
}

}  // namespace
}  // namespace brindlemoor::testing
