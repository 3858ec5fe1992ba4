// The real binary quit by a signal while work is under way: every service
// stops and joins its threads before the application goes, so the exit is
// clean (a fault found by the sanitizers would show as a failed exit and a
// report on standard error).

#include "running_app.hpp"

#include "fixtures/eventually.hpp"
#include "fixtures/fake_agents.hpp"
#include "fixtures/temp_dir.hpp"
#include "git/git_test_support.hpp"
#include "platform/process/program_search.hpp"
#include "support/random/uuid.hpp"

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
#include <string_view>
#include <thread>
#include <vector>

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

// Every process id the fakes logged: each program's start and each sleeper
// it left running.
std::vector<int> logged_processes(const fs::path& log) {
  std::vector<int> pids;
  for (const auto& entry : read_fake_agent_log(log)) {
    if (entry.contains("pid")) pids.push_back(entry["pid"].get<int>());
    if (entry.contains("sleeper")) pids.push_back(entry["sleeper"].get<int>());
  }
  return pids;
}

// The starts the fakes logged under `program`, in order.
std::vector<json> starts_of(const fs::path& log, std::string_view program) {
  std::vector<json> found;
  for (auto& entry : read_fake_agent_log(log)) {
    if (entry.contains("argv") && entry.value("program", "") == program) found.push_back(std::move(entry));
  }
  return found;
}

// Ended: no such process, or one that is dead and only waits for the
// process it was handed to at the exit to reap it.
bool process_gone(int pid) {
  if (::kill(pid, 0) != 0 && errno == ESRCH) return true;
  const std::string stat = file_text(fs::path("/proc") / std::to_string(pid) / "stat");
  const auto end_of_name = stat.rfind(')');
  return end_of_name != std::string::npos && stat.compare(end_of_name, 4, ") Z ") == 0;
}

// Answers the command's result, or a null value after a failed call.
json answer(const RunningApp& app, const std::string& command, const json& request) {
  const auto reply = app.post(command, json{{"request", request}}.dump());
  EXPECT_TRUE(reply) << command;
  if (!reply) return nullptr;
  EXPECT_EQ(reply->status, 200) << command << ": " << reply->body;
  return reply->status == 200 ? json::parse(reply->body, nullptr, false) : json(nullptr);
}

const std::string orchestrator_id = "6f9619ff-8b86-4d01-b42d-00c04fc964ff";
const std::string worker_id = "0f8fad5b-d9cb-469f-a165-70867728950e";

// A team of a codex orchestrator and one codex worker whose valid plans are
// executed at once.
json team_request(const std::string& workspace) {
  const json orchestrator{
      {"agent", "codex"},  {"enabled", true},        {"id", orchestrator_id},        {"instructions", "Plan."},
      {"name", "Planner"}, {"role", "orchestrator"}, {"rolePreset", "orchestrator"}, {"sortOrder", 0}};
  const json worker{{"agent", "codex"},  {"enabled", true},  {"id", worker_id},         {"instructions", ""},
                    {"name", "Builder"}, {"role", "worker"}, {"rolePreset", "backend"}, {"sortOrder", 1}};
  return {
      {"description", "A team."},
      {"members", {orchestrator, worker}},
      {"name", "Alpha"},
      {"policy",
       {{"autoDispatchValidPlans", true}, {"maxConcurrentWorkers", 1}, {"maxRevisionRounds", 1}, {"maxWorkItems", 5}}},
      {"workspaceId", workspace}};
}

// What each fake does when it is started:
// - the personal agent's runtime (any other name) reads the handshake's
//   first request and never answers it;
// - the thread's claude announces its session and then works for minutes;
// - the team's orchestrator answers with a plan of one item, and the worker
//   leaves a child running and waits for a line it never gets.
json recording() {
  const json plan{{"items",
                   {{{"assigneeMemberId", worker_id},
                     {"completionCriteria", {"It builds."}},
                     {"dependsOn", json::array()},
                     {"fileHints", {"src/a.cpp"}},
                     {"id", "a"},
                     {"instructions", "Do the work."},
                     {"title", "Work"},
                     {"userReviewCriteria", {"Read the diff."}}}}},
                  {"summary", "The plan."}};
  const json orchestrator_steps{
      {{"stdoutFile", fs::absolute(fake_agent_script().parent_path() / "codex" / "turn.jsonl").string()}},
      {{"writeAfter", {"--output-last-message", plan.dump()}}}};
  const json init{{"type", "system"}, {"subtype", "init"}, {"session_id", "s-1"}};
  return {
      {"*", json::array({{{"receive", true}}, {{"readAll", true}}})},
      {"claude", json::array({{{"stdout", init.dump() + "\n"}}, {{"sleepMs", 600000}}})},
      {"codex",
       {{"cases", json::array({{{"whenText", {"You are the fixed team orchestrator."}}, {"steps", orchestrator_steps}},
                               {{"steps", json::array({{{"sleeper", 600000}}, {{"readLine", true}}})}}})}}}};
}

TEST(Shutdown, ATermSignalWithEveryKindOfTurnAndAPreviewUnderWayEndsThemAllAndExitsCleanly) {
  TempDir home;
  GitSandbox git;
  const fs::path repository = git.repository("repo");
  const fs::path data = home / "data";
  const fs::path bin = home / "bin";
  fs::create_directories(bin);
  // Copies: the fake names itself after the file it was started as.
  for (const char* program : {"hermes", "claude", "codex"}) {
    fs::copy_file(fake_agent_script(), bin / program);
    fs::permissions(bin / program, fs::perms::owner_all);
  }
  const auto real_git = platform::find_in_search_path("git", "/usr/local/bin:/usr/bin:/bin");
  ASSERT_TRUE(real_git);
  fs::create_symlink(*real_git, bin / "git");
  const fs::path recording_file = home / "recording.json";
  std::ofstream(recording_file) << recording().dump();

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
                                               {"FAKE_AGENT_RECORDING", recording_file.string()},
                                               {"XDG_CACHE_HOME", (home / "xdg-cache").string()},
                                               {"XDG_CONFIG_HOME", (home / "xdg-config").string()},
                                               {"XDG_DATA_HOME", (home / "xdg-data").string()}});
  ASSERT_TRUE(app && app->started()) << (app ? app->start_line() : "") << file_text(errors);

  // A personal agent's turn, waiting on its runtime.
  answer(*app, "phase_agents_request", {{"operation", "send"}, {"id", agent}, {"message", "hello"}});
  ASSERT_TRUE(eventually([&] { return file_text(log).find("initialize") != std::string::npos; }));

  // A workspace on the repository, a thread of it mid-turn, and a team run
  // whose worker is at work.
  const json workspace = answer(*app, "phase_five_create_workspace",
                                {{"path", repository.string()},
                                 {"name", "Work"},
                                 {"initializeGit", false},
                                 {"terminals", {"powershell"}},
                                 {"startWorkspace", false}})["workspace"];
  ASSERT_TRUE(workspace.is_object());
  const std::string workspace_id = workspace["id"].get<std::string>();
  const json thread =
      answer(*app, "phase_eleven_create_workspace_thread",
             {{"agent", "claude"}, {"tabId", workspace["tabs"][0]["id"]}, {"workspaceId", workspace_id}});
  ASSERT_TRUE(thread.contains("thread")) << thread;
  answer(*app, "phase_eleven_send_workspace_thread_message",
         {{"message", "Fix the login form"}, {"threadId", thread["thread"]["id"]}});

  json teams = answer(*app, "phase_seven_create_team", team_request(workspace_id));
  ASSERT_TRUE(teams.contains("teams")) << teams;
  answer(*app, "phase_seven_start_team_run",
         {{"prompt", "Add a login page."}, {"teamId", teams["teams"][0]["id"]}, {"workspaceId", workspace_id}});

  // The thread's turn and the team's planning have begun; then the plan is
  // executed, and its worker is at work with a child of its own running.
  ASSERT_TRUE(eventually([&] { return starts_of(log, "claude").size() == 1 && !starts_of(log, "codex").empty(); }))
      << file_text(log);
  ASSERT_TRUE(eventually([&] {
    return starts_of(log, "codex").size() == 2 && file_text(log).find("\"sleeper\"") != std::string::npos;
  })) << file_text(log);

  const bool with_preview = fs::exists("/usr/bin/chromium");
  if (with_preview) {
    answer(*app, "phase_two_create_preview",
           {{"id", "p1"},
            {"url", "about:blank"},
            {"bounds", {{"x", 0}, {"y", 0}, {"width", 320}, {"height", 200}}},
            {"scale", 1.0}});
  }

  ASSERT_EQ(::kill(app->pid(), SIGTERM), 0);
  EXPECT_EQ(app->wait_for_exit(std::chrono::seconds(60)), 0);
  EXPECT_EQ(file_text(errors), "");

  // The personal agent's turn was brought to its end before the exit: its
  // last row is written.
  std::istringstream rows(file_text(agent_folder / "chat.jsonl"));
  std::string last;
  for (std::string line; std::getline(rows, line);) last = line;
  EXPECT_EQ(json::parse(last, nullptr, false).value("text", ""), "Stopped by you.") << last;
  EXPECT_EQ(starts_of(log, "hermes").size(), 1U);
  // No agent program, and nothing one of them started, outlives the exit.
  for (const int pid : logged_processes(log)) EXPECT_TRUE(process_gone(pid)) << pid;
  if (with_preview) {
    const fs::path previews = home / "xdg-cache" / "com.brindlemoor.desktop" / "phase2-browser-spike";
    EXPECT_TRUE(!fs::exists(previews) || fs::is_empty(previews));
  }
}

// A stop that lands while a workspace is being made and its terminals
// started: whatever the creation had reached, the program ends, and the
// next program finds the data folder free.
TEST(Shutdown, ATermSignalDuringAWorkspaceStartEndsTheProgramAndFreesItsFolder) {
  TempDir home;
  const fs::path data = home / "data";
  fs::create_directories(home / "repo");
  const std::map<std::string, std::string> environment{{"BRINDLEMOOR_DATA_DIR", data.string()},
                                                       {"BRINDLEMOOR_SHELL_PORT", "0"},
                                                       {"HOME", home.path().string()},
                                                       {"SHELL", "/bin/sh"},
                                                       {"XDG_CACHE_HOME", (home / "xdg-cache").string()},
                                                       {"XDG_CONFIG_HOME", (home / "xdg-config").string()},
                                                       {"XDG_DATA_HOME", (home / "xdg-data").string()}};
  const fs::path errors = home / "stderr.txt";
  auto app = start_app_with_errors_in(errors, environment);
  ASSERT_TRUE(app && app->started()) << (app ? app->start_line() : "") << file_text(errors);

  // The answer may be the workspace or a refusal of the stop: either is true.
  std::thread creating([&] {
    static_cast<void>(app->post("phase_five_create_workspace", json{{"request",
                                                                     {{"path", (home / "repo").string()},
                                                                      {"name", "repo"},
                                                                      {"initializeGit", true},
                                                                      {"createInitialCommit", true},
                                                                      {"terminals", {"powershell", "powershell"}},
                                                                      {"startWorkspace", true}}}}
                                                                   .dump()));
  });
  // The row is stored just before the terminals start.
  EXPECT_TRUE(eventually([&] { return !stored_column(data, "SELECT id FROM workspaces").empty(); }));
  ASSERT_EQ(::kill(app->pid(), SIGTERM), 0);
  EXPECT_EQ(app->wait_for_exit(std::chrono::seconds(60)), 0) << file_text(errors);
  creating.join();

  const RunningApp next({}, environment);
  EXPECT_TRUE(next.started()) << next.start_line();
}

}  // namespace
}  // namespace brindlemoor::testing
