// The real binary quit by a signal while work is under way: every service
// stops and joins its threads before the application goes, so the exit is
// clean (a fault found by the sanitizers would show as a failed exit and a
// report on standard error).

#include "running_app.hpp"

#include "fixtures/eventually.hpp"
#include "fixtures/fake_agents.hpp"
#include "fixtures/temp_dir.hpp"
#include "support/uuid.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

namespace brindlemoor::testing {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

std::string file_text(const fs::path& file) {
  std::ostringstream text;
  text << std::ifstream(file).rdbuf();
  return text.str();
}

// The application started with its standard error in `errors`: this
// process's is pointed there while the child is spawned, which inherits it.
std::unique_ptr<RunningApp> start_app_with_errors_in(const fs::path& errors,
                                                     std::map<std::string, std::string> environment) {
  const int file = ::open(errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  const int saved = ::dup(STDERR_FILENO);
  if (file < 0 || saved < 0) return nullptr;
  ::dup2(file, STDERR_FILENO);
  auto app = std::make_unique<RunningApp>(std::vector<std::string>{}, std::move(environment));
  ::dup2(saved, STDERR_FILENO);
  ::close(saved);
  ::close(file);
  return app;
}

// The process ids the fake runtimes logged at their start.
std::vector<int> started_runtimes(const fs::path& log) {
  std::vector<int> pids;
  std::istringstream lines(file_text(log));
  for (std::string line; std::getline(lines, line);) {
    const auto entry = json::parse(line, nullptr, false);
    if (entry.is_object() && entry.contains("pid")) pids.push_back(entry["pid"].get<int>());
  }
  return pids;
}

bool process_gone(int pid) { return ::kill(pid, 0) != 0 && errno == ESRCH; }

TEST(Shutdown, ATermSignalDuringAnAgentTurnAndAPreviewEndsBothAndExitsCleanly) {
  TempDir home;
  const fs::path data = home / "data";
  const fs::path bin = home / "bin";
  fs::create_directories(bin);
  // A copy: the fake names itself after the file it was started as.
  fs::copy_file(fake_agent_script(), bin / "hermes");
  fs::permissions(bin / "hermes", fs::perms::owner_all);
  // The runtime reads the handshake's first request and never answers it.
  const fs::path recording = home / "recording.json";
  std::ofstream(recording) << json{{"*", json::array({{{"receive", true}}, {{"readAll", true}}})}}.dump();

  const std::string agent = support::new_uuid_text();
  const fs::path agent_folder = data / "agents" / agent;
  fs::create_directories(agent_folder / "files");
  std::ofstream(agent_folder / "settings.json") << json{{"id", agent}, {"name", "Ada"}, {"runtime", "hermes"}}.dump();

  const fs::path errors = home / "stderr.txt";
  const fs::path log = home / "agent-log.jsonl";
  auto app = start_app_with_errors_in(errors, {{"BRINDLEMOOR_DATA_DIR", data.string()},
                                               {"BRINDLEMOOR_SHELL_PORT", "0"},
                                               {"HOME", home.path().string()},
                                               {"PATH", fake_agent_search_path(bin)},
                                               {"FAKE_AGENT_LOG", log.string()},
                                               {"FAKE_AGENT_RECORDING", recording.string()},
                                               {"XDG_CACHE_HOME", (home / "xdg-cache").string()},
                                               {"XDG_CONFIG_HOME", (home / "xdg-config").string()},
                                               {"XDG_DATA_HOME", (home / "xdg-data").string()}});
  ASSERT_TRUE(app && app->started()) << (app ? app->start_line() : "") << file_text(errors);

  const auto sent = app->post("phase_agents_request",
                              json{{"request", {{"operation", "send"}, {"id", agent}, {"message", "hello"}}}}.dump());
  ASSERT_TRUE(sent);
  ASSERT_EQ(sent->status, 200) << sent->body;
  ASSERT_TRUE(eventually([&] { return file_text(log).find("initialize") != std::string::npos; }));

  const bool with_preview = fs::exists("/usr/bin/chromium");
  if (with_preview) {
    const auto preview =
        app->post("phase_two_create_preview", json{{"request",
                                                    {{"id", "p1"},
                                                     {"url", "about:blank"},
                                                     {"bounds", {{"x", 0}, {"y", 0}, {"width", 320}, {"height", 200}}},
                                                     {"scale", 1.0}}}}
                                                  .dump());
    ASSERT_TRUE(preview);
    ASSERT_EQ(preview->status, 200) << preview->body;
  }

  ASSERT_EQ(::kill(app->pid(), SIGTERM), 0);
  EXPECT_EQ(app->wait_for_exit(std::chrono::seconds(60)), 0);
  EXPECT_EQ(file_text(errors), "");

  // The turn was brought to its end before the exit: its last row is written
  // and its runtime is gone.
  std::istringstream rows(file_text(agent_folder / "chat.jsonl"));
  std::string last;
  for (std::string line; std::getline(rows, line);) last = line;
  EXPECT_EQ(json::parse(last, nullptr, false).value("text", ""), "Stopped by you.") << last;
  const auto runtimes = started_runtimes(log);
  ASSERT_EQ(runtimes.size(), 1U);
  EXPECT_TRUE(process_gone(runtimes.front()));
  if (with_preview) {
    const fs::path previews = home / "xdg-cache" / "com.brindlemoor.desktop" / "phase2-browser-spike";
    EXPECT_TRUE(!fs::exists(previews) || fs::is_empty(previews));
  }
}

}  // namespace
}  // namespace brindlemoor::testing
