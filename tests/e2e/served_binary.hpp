#pragma once
// The program run once as a service over its standard streams: the input
// written to a file it reads, what it writes kept in files and read back.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace brindlemoor::testing {

struct ServedBinary {
  bool started = false;
  bool exited_zero = false;
  std::string out;
  std::string err;
};

// `environment` is the whole environment ("NAME=value" each); files go in `folder`.
inline ServedBinary serve_binary_once(const std::filesystem::path& folder, std::vector<std::string> arguments,
                                      std::vector<std::string> environment, const std::string& input) {
  const auto in_path = folder / "in.jsonl";
  const auto out_path = folder / "out.jsonl";
  const auto err_path = folder / "err.txt";
  std::ofstream(in_path, std::ios::binary) << input;
  std::string program = BM_BINARY;
  std::vector<char*> argv = {program.data()};
  for (auto& argument : arguments) argv.push_back(argument.data());
  argv.push_back(nullptr);
  std::vector<char*> envp;
  for (auto& entry : environment) envp.push_back(entry.data());
  envp.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, in_path.c_str(), O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  pid_t pid = -1;
  const int spawned = posix_spawn(&pid, BM_BINARY, &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  EXPECT_EQ(spawned, 0);
  ServedBinary served;
  if (spawned != 0) return served;
  served.started = true;
  int status = 0;
  EXPECT_EQ(waitpid(pid, &status, 0), pid);
  served.exited_zero = WIFEXITED(status) && WEXITSTATUS(status) == 0;
  const auto read = [](const std::filesystem::path& path) {
    std::ostringstream text;
    text << std::ifstream(path, std::ios::binary).rdbuf();
    return text.str();
  };
  served.out = read(out_path);
  served.err = read(err_path);
  return served;
}

}  // namespace brindlemoor::testing
