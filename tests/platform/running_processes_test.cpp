#include "platform/process/running_processes.hpp"

#include "fixtures/eventually.hpp"
#include "fixtures/temp_dir.hpp"
#include "platform/process/job_object.hpp"
#include "platform/process_test_support.hpp"

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace brindlemoor::platform {
namespace {

using brindlemoor::testing::eventually;
using brindlemoor::testing::unique_marker;

// A program that shows `title` as its command line, one string with blanks
// in it, as a process that rewrote its own command line does. The title is
// its argv[0] from the start: a shell that execs into it would show no
// command line at all for a moment while the exec replaces its memory.
JobObject start_titled(const std::string& title) {
  ChildProcessSpec spec;
  spec.program = "/bin/sleep";
  spec.argv = {title, "60"};
  spec.working_folder = "/";
  auto job = start_process_in_job(spec);
  EXPECT_TRUE(job.has_value());
  return std::move(*job);
}

TEST(RunningProcesses, FindsAnArgumentWholeAlsoInACommandLineRewrittenIntoOneTitle) {
  const std::string folder = "/tmp/" + unique_marker("profile") + "/with blank";
  auto job = start_titled("helper --type=utility --user-data-dir=" + folder + " --lang=en");
  ASSERT_TRUE(eventually([&] { return a_live_process_has_argument("--user-data-dir=" + folder); }));
  struct Case {
    std::string argument;
    bool found;
  };
  for (const auto& [argument, found] : std::initializer_list<Case>{
           {"--lang=en", true},
           {"--user-data-dir=" + folder.substr(0, folder.size() - 1), false},  // a longer path is another folder
           {"-dir=" + folder, false},                                          // part of a word
           {"--user-data-dir=" + folder + " --lang", false},                   // is not one argument
       }) {
    EXPECT_EQ(a_live_process_has_argument(argument), found) << argument;
  }
  job.close();
  EXPECT_TRUE(eventually([&] { return !a_live_process_has_argument("--user-data-dir=" + folder); }));
}

TEST(RunningProcesses, TellsWhichFilesAProcessOfThisUserHoldsOpen) {
  const brindlemoor::testing::TempDir folder;
  const auto identity_of = [](const std::filesystem::path& file) {
    struct stat metadata {};
    EXPECT_EQ(::stat(file.c_str(), &metadata), 0) << file;
    return FileIdentity{metadata.st_dev, metadata.st_ino};
  };
  const auto ours = folder / "ours.lock";
  const auto childs = folder / "childs.lock";
  const auto closed = folder / "closed.lock";
  for (const auto& file : {ours, childs, closed}) std::ofstream(file).put('x');
  const int held = ::open(ours.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(held, 0);
  // The child opens its file before it runs its program: once the spawn
  // returns, the file is open in it.
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, childs.c_str(), O_RDONLY, 0);
  char program[] = "/bin/sleep";
  char seconds[] = "60";
  char* argv[] = {program, seconds, nullptr};
  pid_t child = -1;
  ASSERT_EQ(::posix_spawn(&child, program, &actions, nullptr, argv, environ), 0);
  posix_spawn_file_actions_destroy(&actions);

  const FileIdentity files[] = {identity_of(ours), identity_of(childs), identity_of(closed)};
  EXPECT_EQ(held_open_by_own_processes(files), (std::vector<bool>{true, true, false}));
  ::kill(child, SIGKILL);
  ::waitpid(child, nullptr, 0);
  ::close(held);
  EXPECT_EQ(held_open_by_own_processes(files), (std::vector<bool>{false, false, false}));
}

}  // namespace
}  // namespace brindlemoor::platform
