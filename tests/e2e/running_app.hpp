#pragma once
// The real binary started as a child with its own environment; its start line
// gives the address and token of its window shell.

#include <httplib.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace brindlemoor::testing {

class RunningApp {
 public:
  RunningApp(std::vector<std::string> arguments, std::map<std::string, std::string> environment);
  ~RunningApp();
  RunningApp(const RunningApp&) = delete;
  RunningApp& operator=(const RunningApp&) = delete;

  bool started() const { return port_ != 0; }
  const std::string& start_line() const { return start_line_; }
  int port() const { return port_; }
  int pid() const { return pid_; }
  const std::string& token() const { return token_; }
  std::string url() const;

  // A client with the bearer token already set.
  httplib::Client client() const;
  httplib::Result post(const std::string& command, const std::string& body) const;

  // Waits for the process to end; its exit status, or none after `wait`.
  std::optional<int> wait_for_exit(std::chrono::seconds wait);

 private:
  void wait_for_free_data_folder() const;

  std::string data_folder_;
  int pid_ = -1;
  int port_ = 0;
  std::string token_;
  std::string start_line_;
};

// The command's answer to `request`, which must be a 200; null when none came.
nlohmann::json call_command(const RunningApp& app, const std::string& command, const nlohmann::json& request);

// The first column of every row `sql` gives in the program's database.
std::vector<std::string> stored_column(const std::filesystem::path& data, const std::string& sql);

// Whether the clean-up task started for the data folder `data` waits for its
// application: it holds a process descriptor and sleeps. Until then a killed
// application has nobody to tidy after it.
bool cleanup_task_waits(const std::filesystem::path& data);

// A new Git repository at `home`/repo made the one workspace, not started;
// the workspace's id, empty when there is not exactly one.
std::string create_repo_workspace(const RunningApp& app, const std::filesystem::path& home,
                                  const std::filesystem::path& data);

}  // namespace brindlemoor::testing
