#pragma once
// A sandbox for tests that run the real `git`: a temporary folder, a Git
// configuration of its own (so the machine's does not matter), and a `git`
// first on PATH that logs every run the code under test makes before handing
// it to the real program. With BM_GIT_REMOVE_AFTER_UNTRACKED set, that `git`
// removes the file it names right after a listing of untracked files, as a
// program still at work in the tree would delete a scratch file Git just saw.

#include "fixtures/temp_dir.hpp"
#include "platform/process/captured_process.hpp"
#include "platform/process/program_search.hpp"
#include "platform/process_test_support.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace brindlemoor::testing {

// Writes `content` as the whole file, making its folders first.
inline void write_file(const std::filesystem::path& file, const std::string& content) {
  std::filesystem::create_directories(file.parent_path());
  std::ofstream(file, std::ios::binary) << content;
}

inline std::string read_file(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

class GitSandbox {
 public:
  GitSandbox()
      : original_path_(std::getenv("PATH")),
        global_("GIT_CONFIG_GLOBAL", (dir_ / "gitconfig").string()),
        no_system_("GIT_CONFIG_NOSYSTEM", "1"),
        no_prompt_("GIT_TERMINAL_PROMPT", "0"),
        path_("PATH", (dir_ / "bin").string() + ":" + original_path_) {
    std::ofstream(dir_ / "gitconfig") << "[user]\n\tname = Sandbox User\n\temail = sandbox@example.invalid\n"
                                         "[init]\n\tdefaultBranch = trunk\n"
                                         "[commit]\n\tgpgSign = false\n"
                                         "[advice]\n\tdetachedHead = false\n";
    const auto real_git = platform::find_in_search_path("git", original_path_);
    if (!real_git) throw std::runtime_error("git is not installed");
    std::filesystem::create_directory(dir_ / "bin");
    write_script(dir_ / "bin" / "git",
                 "if [ -z \"$BM_GIT_SETUP\" ]; then\n"
                 "  printf '%s\\n' \"$*\" >> '" +
                     log_path().string() +
                     "'\n"
                     "  if [ -n \"$BM_GIT_REFUSE_INIT_BRANCH\" ] && [ \"$1 $2\" = 'init -b' ]; then exit 129; fi\n"
                     "fi\n"
                     "case \" $* \" in *' --others '*)\n"
                     "  if [ -n \"$BM_GIT_REMOVE_AFTER_UNTRACKED\" ]; then\n"
                     "    '" +
                     real_git->string() +
                     "' \"$@\"; status=$?\n"
                     "    rm -f -- \"$BM_GIT_REMOVE_AFTER_UNTRACKED\"; exit $status\n"
                     "  fi;;\n"
                     "esac\n"
                     "exec '" +
                     real_git->string() + "' \"$@\"");
  }

  const std::filesystem::path& root() const { return dir_.path(); }

  // A new empty folder in the sandbox.
  std::filesystem::path folder(const std::string& name) const {
    const auto path = dir_ / name;
    std::filesystem::create_directories(path);
    return path;
  }

  // A new repository on branch "main" with one commit of "README.md".
  std::filesystem::path repository(const std::string& name) const {
    const auto path = folder(name);
    setup(path, "git init -q -b main && printf 'hello\\n' > README.md && git add README.md && git commit -qm first");
    return path;
  }

  // Runs a shell script in `where` for the test's own set-up; its Git runs are
  // not logged. Returns the output without its final line break.
  std::string setup(const std::filesystem::path& where, const std::string& script) const {
    platform::ProcessInvocation invocation;
    invocation.program = "/bin/sh";
    invocation.arguments = {"-c", script};
    invocation.working_folder = where;
    invocation.environment = {{"BM_GIT_SETUP", "1"}};
    invocation.time_limit = std::chrono::seconds(60);
    invocation.max_output_bytes = 1 << 20;
    auto run = platform::run_captured_process(invocation, platform::CancelFlag{});
    if (!run) {
      ADD_FAILURE() << "set-up failed: " << script << "\n" << run.error().output.standard_error;
      return {};
    }
    std::string text = run->standard_output;
    if (text.ends_with('\n')) text.pop_back();
    return text;
  }

  // The Git command lines run since the last clear, arguments joined by spaces.
  std::vector<std::string> runs() const {
    std::ifstream log(log_path());
    std::vector<std::string> lines;
    for (std::string line; std::getline(log, line);) lines.push_back(line);
    return lines;
  }

  bool ran_command_starting(const std::string& prefix) const {
    for (const auto& line : runs()) {
      if (line.starts_with(prefix)) return true;
    }
    return false;
  }

  void clear_runs() const { std::ofstream(log_path(), std::ios::trunc); }

 private:
  std::filesystem::path log_path() const { return dir_ / "git-runs.log"; }

  TempDir dir_;
  std::string original_path_;
  ScopedEnvironment global_;
  ScopedEnvironment no_system_;
  ScopedEnvironment no_prompt_;
  ScopedEnvironment path_;
};

}  // namespace brindlemoor::testing
