#include "platform/process/job_object.hpp"

#include "fixtures/temp_dir.hpp"
#include "platform/process_test_support.hpp"

#include <gtest/gtest.h>

#include <csignal>
#include <sstream>

namespace brindlemoor::platform {
namespace {

using testing::processes_marked;
using testing::TempDir;
using testing::unique_marker;
using testing::wait_for_marked_count;

ChildProcessSpec job_shell(const std::string& script, const std::string& marker = "") {
  ChildProcessSpec spec;
  spec.program = "/bin/sh";
  spec.argv = {"sh", "-c", script};
  spec.working_folder = "/";
  if (!marker.empty()) spec.environment = {{"BM_TEST_MARK", marker}};
  return spec;
}

std::optional<std::int32_t> wait_exit(JobObject& job) {
  for (int i = 0; i < 1000; ++i) {
    auto exited = job.wait_for_exit(std::chrono::milliseconds(20));
    if (!exited) ADD_FAILURE() << exited.error().message();
    if (!exited || *exited) return exited ? *exited : std::nullopt;
  }
  return std::nullopt;
}

TEST(JobObject, ClosingEndsTheChildAndEveryDescendant) {
  const auto marker = unique_marker("job-close");
  {
    auto job = start_process_in_job(job_shell("sleep 60 & exec sleep 60", marker));
    ASSERT_TRUE(job.has_value()) << job.error().message();
    ASSERT_TRUE(wait_for_marked_count(marker, 2));
  }
  EXPECT_TRUE(wait_for_marked_count(marker, 0));
}

TEST(JobObject, ReachesMembersThatLeftTheFirstProcessGroup) {
  if (!std::filesystem::exists("/usr/bin/perl")) GTEST_SKIP() << "perl is needed to change a process group";
  const auto marker = unique_marker("job-group");
  auto job = start_process_in_job(job_shell("perl -e 'setpgrp(0, 0); sleep 60' & exec sleep 60", marker));
  ASSERT_TRUE(job.has_value()) << job.error().message();
  ASSERT_TRUE(wait_for_marked_count(marker, 2));

  ASSERT_TRUE(job->terminate().has_value());
  EXPECT_EQ(wait_exit(*job), 1);
  EXPECT_TRUE(wait_for_marked_count(marker, 0));
}

TEST(JobObject, ReportsHowTheChildEnded) {
  struct Case {
    const char* script;
    bool terminate;
    std::int32_t exit_code;
  };
  const Case cases[] = {
      {"exit 7", false, 7},
      {"exit 0", false, 0},
      {"kill -TERM $$", false, 128 + SIGTERM},
      {"exec sleep 60", true, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.script);
    auto job = start_process_in_job(job_shell(c.script));
    ASSERT_TRUE(job.has_value()) << job.error().message();
    if (c.terminate) {
      ASSERT_TRUE(job->terminate().has_value());
    }
    EXPECT_EQ(wait_exit(*job), c.exit_code);
    // Asking again gives the same answer: the child stays unreaped until the job closes.
    EXPECT_EQ(job->wait_for_exit(std::chrono::milliseconds(0)).value(), c.exit_code);
  }
}

TEST(JobObject, FailuresBeforeTheProgramRunsAreReturnedByTheStart) {
  TempDir dir;
  const auto not_executable = dir / "plain.txt";
  std::ofstream(not_executable) << "text\n";
  struct Case {
    const char* label;
    ChildProcessSpec spec;
    int error;
  };
  auto missing_folder = job_shell("exit 0");
  missing_folder.working_folder = dir / "missing";
  auto missing_program = job_shell("exit 0");
  missing_program.program = dir / "no-such-program";
  auto plain_file = job_shell("exit 0");
  plain_file.program = not_executable;
  auto relative = job_shell("exit 0");
  relative.program = "sh";
  const Case cases[] = {
      {"missing folder", missing_folder, ENOENT},
      {"missing program", missing_program, ENOENT},
      {"file without execute permission", plain_file, EACCES},
      {"relative program path", relative, EINVAL},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    auto job = start_process_in_job(c.spec);
    ASSERT_FALSE(job.has_value());
    EXPECT_EQ(job.error(), std::error_code(c.error, std::generic_category()));
  }
}

// A child must not inherit what this process ignores: Git behaves
// differently when a closed pipe no longer ends it.
TEST(JobObject, ChildStartsWithDefaultSignalHandlingInItsOwnSession) {
  struct sigaction ignore {};
  struct sigaction previous {};
  ignore.sa_handler = SIG_IGN;
  ::sigaction(SIGPIPE, &ignore, &previous);
  auto job = start_process_in_job(job_shell("exec sleep 60"));
  ::sigaction(SIGPIPE, &previous, nullptr);
  ASSERT_TRUE(job.has_value()) << job.error().message();

  // The exec has happened once the start returns.
  const std::string proc = "/proc/" + std::to_string(job->process_id());
  std::istringstream status(testing::read_whole_file(proc + "/status"));
  unsigned long long ignored_mask = ~0ULL;
  for (std::string line; std::getline(status, line);) {
    if (line.starts_with("SigIgn:")) ignored_mask = std::stoull(line.substr(7), nullptr, 16);
  }
  EXPECT_EQ(ignored_mask & (1ULL << (SIGPIPE - 1)), 0U);

  const std::string stat = testing::read_whole_file(proc + "/stat");
  std::istringstream fields(stat.substr(stat.rfind(')') + 2));
  std::string state;
  pid_t parent = 0;
  pid_t group = 0;
  pid_t session = 0;
  fields >> state >> parent >> group >> session;
  EXPECT_EQ(session, job->process_id());
  EXPECT_EQ(group, job->process_id());
}

}  // namespace
}  // namespace brindlemoor::platform
