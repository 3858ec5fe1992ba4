#include "running_app.hpp"

#include "platform/data_folder_lock.hpp"
#include "platform/process_test_support.hpp"
#include "storage/engine/database.hpp"

#include <gtest/gtest.h>

#include <cerrno>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <regex>
#include <thread>

extern char** environ;

namespace brindlemoor::testing {

RunningApp::RunningApp(std::vector<std::string> arguments, std::map<std::string, std::string> environment) {
  std::map<std::string, std::string> env;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    std::string text(*entry);
    auto equals = text.find('=');
    if (equals != std::string::npos) env[text.substr(0, equals)] = text.substr(equals + 1);
  }
  for (auto& [key, value] : environment) env[key] = value;
  if (const auto data = env.find("BRINDLEMOOR_DATA_DIR"); data != env.end()) data_folder_ = data->second;
  std::vector<std::string> env_text;
  for (auto& [key, value] : env) env_text.push_back(key + "=" + value);
  std::vector<char*> envp;
  for (auto& text : env_text) envp.push_back(text.data());
  envp.push_back(nullptr);

  arguments.insert(arguments.begin(), BM_BINARY);
  std::vector<char*> argv;
  for (auto& argument : arguments) argv.push_back(argument.data());
  argv.push_back(nullptr);

  int out[2];
  if (pipe2(out, O_CLOEXEC) != 0) return;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
  if (posix_spawn(&pid_, BM_BINARY, &actions, nullptr, argv.data(), envp.data()) != 0) pid_ = -1;
  posix_spawn_file_actions_destroy(&actions);
  close(out[1]);

  // The first line of standard output is the start line.
  char c = 0;
  while (read(out[0], &c, 1) == 1 && c != '\n') start_line_ += c;
  close(out[0]);
  static const std::regex pattern(R"(^Brindlemoor is running at http://127\.0\.0\.1:(\d+)/\?token=([0-9a-zA-Z]+)$)");
  std::smatch match;
  if (std::regex_match(start_line_, match, pattern)) {
    port_ = std::stoi(match[1]);
    token_ = match[2];
  }
}

RunningApp::~RunningApp() {
  if (pid_ > 0) {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
    wait_for_free_data_folder();
  }
}

// A program killed in its start may leave a child that has not reached its
// exec yet, holding the data folder's lock a moment longer (long on a loaded
// machine under the sanitizer): a test that starts the next program on the
// folder waits for the lock to be let go, as a user starting it again would.
void RunningApp::wait_for_free_data_folder() const {
  if (data_folder_.empty() || !std::filesystem::path(data_folder_).is_absolute()) return;
  const auto path = std::filesystem::path(data_folder_) / platform::data_folder_lock_name;
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return;
  while (::flock(fd, LOCK_EX) != 0 && errno == EINTR) {
  }
  ::close(fd);
}

std::string RunningApp::url() const { return "http://127.0.0.1:" + std::to_string(port_); }

httplib::Client RunningApp::client() const {
  httplib::Client client("127.0.0.1", port_);
  client.set_bearer_token_auth(token_);
  client.set_connection_timeout(5);
  client.set_read_timeout(30);
  return client;
}

httplib::Result RunningApp::post(const std::string& command, const std::string& body) const {
  return client().Post("/ipc/" + command, body, "application/json");
}

std::optional<int> RunningApp::wait_for_exit(std::chrono::seconds wait) {
  const auto deadline = std::chrono::steady_clock::now() + wait;
  while (std::chrono::steady_clock::now() < deadline) {
    int status = 0;
    if (waitpid(pid_, &status, WNOHANG) == pid_) {
      pid_ = -1;
      return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return std::nullopt;
}

nlohmann::json call_command(const RunningApp& app, const std::string& command, const nlohmann::json& request) {
  const auto answer = app.post(command, nlohmann::json{{"request", request}}.dump());
  EXPECT_TRUE(answer);
  if (!answer) return nullptr;
  EXPECT_EQ(answer->status, 200) << command << ": " << answer->body;
  return nlohmann::json::parse(answer->body, nullptr, false);
}

std::vector<std::string> stored_column(const std::filesystem::path& data, const std::string& sql) {
  auto connection = storage::Connection::open(data / "brindlemoor.sqlite");
  if (!connection) return {};
  auto rows = (*connection)->prepare(sql);
  if (!rows) return {};
  auto texts = rows->texts();
  return texts ? *texts : std::vector<std::string>{};
}

bool cleanup_task_waits(const std::filesystem::path& data) {
  namespace fs = std::filesystem;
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

std::string create_repo_workspace(const RunningApp& app, const std::filesystem::path& home,
                                  const std::filesystem::path& data) {
  std::filesystem::create_directories(home / "repo");
  call_command(app, "phase_five_create_workspace",
               {{"path", (home / "repo").string()},
                {"name", "repo"},
                {"initializeGit", true},
                {"createInitialCommit", true},
                {"terminals", {"powershell"}},
                {"startWorkspace", false}});
  const auto workspaces = stored_column(data, "SELECT id FROM workspaces");
  return workspaces.size() == 1 ? workspaces[0] : std::string();
}

}  // namespace brindlemoor::testing
