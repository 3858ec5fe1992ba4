#pragma once
// The real binary started as a child with its own environment; its start line
// gives the address and token of its window shell.

#include <httplib.h>

#include <chrono>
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
  int pid_ = -1;
  int port_ = 0;
  std::string token_;
  std::string start_line_;
};

}  // namespace brindlemoor::testing
