#include "platform/process/running_processes.hpp"

#include "fixtures/eventually.hpp"
#include "platform/process/job_object.hpp"
#include "platform/process_test_support.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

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

}  // namespace
}  // namespace brindlemoor::platform
