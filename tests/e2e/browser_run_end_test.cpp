// An agent run's browser lasts as long as the run's agent: the run's end
// closes it, and the next action of the session opens a new one.

#include "running_app.hpp"

#include "fixtures/eventually.hpp"
#include "fixtures/fake_agents.hpp"
#include "fixtures/raw_http.hpp"
#include "fixtures/temp_dir.hpp"
#include "storage/engine/database.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace brindlemoor::testing {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

std::string run_file_text(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// The processes whose command line starts a browser on a profile folder
// below `profiles`.
std::size_t browser_processes_on(const fs::path& profiles) {
  const std::string marker = "--user-data-dir=" + profiles.string();
  std::size_t count = 0;
  std::error_code error;
  for (const auto& entry : fs::directory_iterator("/proc", error)) {
    const auto name = entry.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::string line = run_file_text(entry.path() / "cmdline");
    for (auto& c : line) {
      if (c == '\0') c = ' ';
    }
    if (line.find(marker) != std::string::npos) ++count;
  }
  return count;
}

std::size_t agent_profiles_in(const fs::path& profiles) {
  std::size_t count = 0;
  std::error_code error;
  for (const auto& entry : fs::directory_iterator(profiles, error)) {
    if (entry.path().filename().string().starts_with("phase9-agent-")) ++count;
  }
  return count;
}

struct StoredRun {
  std::string id;
  std::string task_id;
  std::string worktree;
  std::string status;
};

class RunBrowserEnd : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!fs::exists("/usr/bin/chromium")) GTEST_SKIP() << "/usr/bin/chromium is not installed";
    install_fake_agents(home / "bin", {"claude"});
    app = std::make_unique<RunningApp>(
        std::vector<std::string>{},
        std::map<std::string, std::string>{
            {"BRINDLEMOOR_DATA_DIR", data.string()},
            {"HOME", home.path().string()},
            {"XDG_DATA_HOME", (home / "xdg-data").string()},
            {"XDG_CONFIG_HOME", (home / "xdg-config").string()},
            {"BRINDLEMOOR_SHELL_PORT", "0"},
            {"PATH", fake_agent_search_path(home / "bin") + ":/usr/bin:/bin"},
            {"FAKE_AGENT_RECORDING", (fake_agent_script().parent_path() / "runs" / "recording.json").string()}});
    ASSERT_TRUE(app->started()) << app->start_line();
  }

  void TearDown() override {
    if (!app) return;
    const auto answer = app->post("resolve_main_window_close", R"({"request":{"action":"quit"}})");
    ASSERT_TRUE(answer);
    EXPECT_EQ(app->wait_for_exit(std::chrono::seconds(30)), 0);
    EXPECT_EQ(browser_processes_on(profiles), 0U);
  }

  json call(const std::string& command, const json& request) const { return call_command(*app, command, request); }

  std::vector<std::string> column(const std::string& sql) const { return stored_column(data, sql); }

  std::string create_workspace() {
    const auto workspace = create_repo_workspace(*app, home.path(), data);
    EXPECT_FALSE(workspace.empty());
    return workspace;
  }

  // A new agent run, running in its worktree, started through the commands.
  StoredRun start_run(const std::string& workspace) {
    // The agent asks to proceed and waits for the answer: the run lasts
    // until the test ends it.
    call("phase_seven_create_task", {{"workspaceId", workspace}, {"prompt", "Wait for input"}, {"agents", {"claude"}}});
    StoredRun run;
    EXPECT_TRUE(eventually([&] { return column("SELECT id FROM agent_runs WHERE status = 'running'").size() == 1; }));
    const std::string running = " FROM agent_runs WHERE status = 'running'";
    const auto ids = column("SELECT id" + running);
    if (ids.size() != 1) return run;
    run.id = ids[0];
    run.task_id = column("SELECT task_id" + running)[0];
    run.worktree = column("SELECT worktree_path" + running)[0];
    return run;
  }

  // One browser action of the run's agent, as its browser tool sends it.
  RawAnswer snapshot(const StoredRun& run) const {
    const auto state = json::parse(run_file_text(data / "browser-broker.json"));
    const json body{{"session", run.id}, {"root", run.worktree}, {"action", "snapshot"}};
    return raw_exchange(state["port"].get<std::uint16_t>(),
                        {"POST",
                         "/action",
                         {{"Authorization", "Bearer " + state["token"].get<std::string>()}},
                         body.dump(),
                         std::nullopt});
  }

  TempDir home;
  fs::path data = home / "data";
  fs::path profiles = data / "browser-profiles";
  std::unique_ptr<RunningApp> app;
};

TEST_F(RunBrowserEnd, ABrowserLastsAsLongAsItsRunsAgent) {
  const auto opens = [&](const StoredRun& run) {
    const auto opened = snapshot(run);
    EXPECT_EQ(opened.status, 200) << opened.body;
    EXPECT_GT(browser_processes_on(profiles), 0U);
    EXPECT_EQ(agent_profiles_in(profiles), 1U);
  };
  const auto closed = [&] {
    EXPECT_TRUE(eventually([&] { return browser_processes_on(profiles) == 0; }));
    EXPECT_TRUE(eventually([&] { return agent_profiles_in(profiles) == 0; }));
  };
  const auto workspace = create_workspace();
  ASSERT_FALSE(workspace.empty());

  const auto rested = start_run(workspace);
  ASSERT_FALSE(rested.id.empty());
  opens(rested);
  call("phase_seven_hibernate_agent_run", {{"runId", rested.id}});
  closed();
  // The session's next action opens a browser of its own again.
  opens(rested);
  call("phase_seven_cancel_task", {{"taskId", rested.task_id}});
  closed();

  // An agent that ends by itself: the answer it waits for ends it.
  const auto finished = start_run(workspace);
  ASSERT_FALSE(finished.id.empty());
  opens(finished);
  call("phase_six_write_terminal", {{"terminalId", finished.id}, {"data", "y\r"}});
  EXPECT_TRUE(eventually([&] {
    return column("SELECT status FROM agent_runs WHERE id = '" + finished.id + "'") !=
           std::vector<std::string>{"running"};
  }));
  closed();
}

}  // namespace
}  // namespace brindlemoor::testing
