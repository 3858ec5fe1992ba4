#include "platform/process/job_object.hpp"

#include "fixtures/temp_dir.hpp"
#include "platform/process_test_support.hpp"
#include "support/threads/runtime.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <future>
#include <sstream>
#include <thread>

#include <fcntl.h>

namespace brindlemoor::platform {
namespace {

// The stand-in for the application in the orphan test below: this test
// program started again with BM_JOB_HELPER_CHILD_MARK set. It starts a
// long-lived child from a blocking-pool thread, lets that thread retire,
// announces it through the file BM_JOB_HELPER_READY and waits to be killed.
[[noreturn]] void run_job_helper(const char* child_marker, const char* ready_file) {
  std::optional<JobObject> kept;
  {
    support::BlockingPool pool(1, std::chrono::milliseconds(20), "bm-job-helper");
    std::promise<std::expected<JobObject, std::error_code>> started;
    pool.submit({.run = [&] {
      ChildProcessSpec spec;
      spec.program = "/bin/sh";
      spec.argv = {"sh", "-c", "exec sleep 60"};
      spec.working_folder = "/";
      spec.environment = {{"BM_TEST_MARK", child_marker}};
      started.set_value(start_process_in_job(spec));
    }});
    auto job = started.get_future().get();
    if (!job) ::_exit(2);
    kept.emplace(std::move(*job));
    while (pool.thread_count() != 0) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  std::ofstream(ready_file) << "ready\n";
  for (;;) ::pause();
}

[[maybe_unused]] const bool job_helper_mode = [] {
  const char* marker = std::getenv("BM_JOB_HELPER_CHILD_MARK");
  const char* ready = std::getenv("BM_JOB_HELPER_READY");
  if (marker != nullptr && ready != nullptr) run_job_helper(marker, ready);
  return false;
}();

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

// A descendant that starts a session of its own stays in the job: found by
// parentage while its parent lives (even with the job's mark gone from its
// environment), and by the mark once its parent has gone and it came back
// to the application, a child subreaper.
TEST(JobObject, FollowsDescendantsThatStartASessionOfTheirOwn) {
  const testing::ScopedChildSubreaper subreaper;
  struct Case {
    const char* what;
    const char* script;
    // Marked processes once the script has done its part; 0: the leader ends.
    std::size_t running;
  };
  const Case cases[] = {
      {"parent waits", "setsid sleep 60 & wait", 2},
      {"environment cleared, parent waits", "env -i BM_TEST_MARK=\"$BM_TEST_MARK\" setsid sleep 60 & wait", 2},
      {"parent gone", "setsid sleep 60 </dev/null >/dev/null 2>&1 & exit 0", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const auto marker = unique_marker("job-escape");
    auto job = start_process_in_job(job_shell(c.script, marker));
    ASSERT_TRUE(job.has_value()) << job.error().message();
    if (c.running == 0) {
      EXPECT_EQ(wait_exit(*job), 0);
      ASSERT_TRUE(wait_for_marked_count(marker, 1));
    } else {
      ASSERT_TRUE(wait_for_marked_count(marker, c.running));
    }
    const auto members = job->process_ids();
    for (const pid_t pid : processes_marked(marker)) {
      EXPECT_NE(std::find(members.begin(), members.end(), pid), members.end()) << pid << " is not a member";
    }

    ASSERT_TRUE(job->terminate().has_value());
    EXPECT_TRUE(wait_for_marked_count(marker, 0));
    testing::kill_marked(marker);
  }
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

TEST(JobObject, AnInjectedStartFailureStartsNothingUntilItEnds) {
  TempDir dir;
  const auto touched = dir / "ran";
  const auto spec = job_shell("touch '" + touched.string() + "'");
  {
    ScopedJobStartFailure failure(EAGAIN);
    auto job = start_process_in_job(spec);
    ASSERT_FALSE(job.has_value());
    EXPECT_EQ(job.error(), std::error_code(EAGAIN, std::generic_category()));
  }
  EXPECT_FALSE(std::filesystem::exists(touched));
  auto job = start_process_in_job(spec);
  ASSERT_TRUE(job.has_value()) << job.error().message();
  EXPECT_EQ(wait_exit(*job), 0);
  EXPECT_TRUE(std::filesystem::exists(touched));
}

// Once the stop refuses starts, nothing starts again in the process, from
// any thread, and a job started before runs on until its owner ends it. The
// refusal holds for good, so the case runs in a process of its own.
TEST(JobObjectDeathTest, OnceStartsAreRefusedNothingStartsAndWhatRunsIsLeftToItsOwner) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        TempDir dir;
        const auto touched = dir / "ran";
        auto running = start_process_in_job(job_shell("exec sleep 60"));
        refuse_process_starts();
        auto refused = std::async(std::launch::async, [&] {
                         return start_process_in_job(job_shell("touch '" + touched.string() + "'"));
                       }).get();
        bool still_running = false;
        if (running) {
          const auto ended = running->wait_for_exit(std::chrono::milliseconds(0));
          still_running = ended && !ended->has_value();
        }
        const bool ok = still_running && !refused &&
                        refused.error() == std::error_code(ECANCELED, std::generic_category()) &&
                        !std::filesystem::exists(touched);
        if (running) running->close();
        std::_Exit(ok ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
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

// A plain child stays in this process's session and group; ending it ends
// the child alone, and what it started is left running.
TEST(JobObject, APlainChildSharesThisSessionAndEndsAlone) {
  const auto marker = unique_marker("job-plain");
  auto spec = job_shell("sleep 60 & exec sleep 60", marker);
  spec.own_session = false;
  auto job = start_process_in_job(spec);
  ASSERT_TRUE(job.has_value()) << job.error().message();
  ASSERT_TRUE(wait_for_marked_count(marker, 2));
  EXPECT_EQ(::getsid(job->process_id()), ::getsid(0));
  EXPECT_EQ(::getpgid(job->process_id()), ::getpgid(0));
  EXPECT_EQ(job->process_ids(), std::vector<pid_t>{job->process_id()});

  ASSERT_TRUE(job->terminate().has_value());
  EXPECT_EQ(wait_exit(*job), 1);
  job->close();
  EXPECT_EQ(processes_marked(marker).size(), 1U);
  testing::kill_marked(marker);
  EXPECT_TRUE(wait_for_marked_count(marker, 0));
}

// The environment a child really got, read by running env(1) itself: a
// shell would repair a stale PWD on its own and hide the fault.
std::string environment_seen_by(ChildProcessSpec spec, const std::filesystem::path& output) {
  spec.program = "/usr/bin/env";
  spec.argv = {"env"};
  const int file = ::open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  EXPECT_GE(file, 0);
  spec.standard_output = file;
  auto job = start_process_in_job(spec);
  ::close(file);
  EXPECT_TRUE(job.has_value()) << job.error().message();
  if (!job) return {};
  EXPECT_EQ(wait_exit(*job), 0);
  return "\n" + testing::read_whole_file(output);
}

TEST(JobObject, PwdNamesTheChildsFolderWhateverThisProcessInherited) {
  TempDir dir;
  const auto folder = dir / "work tree";
  std::filesystem::create_directory(folder);
  const testing::ScopedEnvironment pwd("PWD", "/somewhere/else");
  const testing::ScopedEnvironment oldpwd("OLDPWD", "/previous/place");

  struct Case {
    const char* label;
    std::filesystem::path folder;
    bool complete;
  };
  const Case cases[] = {
      {"inherited environment", folder, false},
      {"complete environment", folder, true},
      {"folder given with a trailing separator", folder.string() + "/", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    ChildProcessSpec spec;
    spec.working_folder = c.folder;
    spec.environment_is_complete = c.complete;
    spec.environment = {{"PWD", "/given/by/caller"}, {"OLDPWD", "/given/too"}, {"KEPT", "yes"}};
    const auto seen = environment_seen_by(spec, dir / "env.txt");
    EXPECT_NE(seen.find("\nPWD=" + folder.string() + "\n"), std::string::npos) << seen;
    EXPECT_EQ(seen.find("\nOLDPWD="), std::string::npos) << seen;
    EXPECT_NE(seen.find("\nKEPT=yes\n"), std::string::npos) << seen;
  }
}


// A browser reads its commands from descriptor 3 and answers on 4. The ends
// are handed on in the order given, wherever they lie in this process, and
// no other descriptor of this process reaches the child.
TEST(JobObject, HandsFurtherDescriptorsToTheChildInOrder) {
  int to_child[2];
  int from_child[2];
  ASSERT_EQ(::pipe2(to_child, O_CLOEXEC), 0);
  ASSERT_EQ(::pipe2(from_child, O_CLOEXEC), 0);
  const int stray = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  ASSERT_GE(stray, 0);

  auto spec = job_shell("read line <&3; echo \"got $line\" >&4; "
                        "[ -e /proc/self/fd/" + std::to_string(std::max(stray, 5)) + " ] && echo leaked >&4; exit 0");
  // Given as 4 then 3 would be the wrong way round: the order decides.
  spec.inherited_descriptors = {to_child[0], from_child[1]};
  auto job = start_process_in_job(spec);
  ::close(to_child[0]);
  ::close(from_child[1]);
  ::close(stray);
  ASSERT_TRUE(job.has_value()) << job.error().message();

  ASSERT_EQ(::write(to_child[1], "hello\n", 6), 6);
  ::close(to_child[1]);
  std::string answer;
  char buffer[64];
  for (ssize_t got; (got = ::read(from_child[0], buffer, sizeof buffer)) > 0;) answer.append(buffer, got);
  ::close(from_child[0]);
  EXPECT_EQ(answer, "got hello\n");
  EXPECT_EQ(wait_exit(*job), 0);
}

// The kernel sends the child's death signal when the *thread* that forked it
// ends. A child started from a pool thread must outlive that thread, and
// still end with the application when it is killed outright.
TEST(JobObject, ChildOutlivesItsStartingThreadButNotTheApplication) {
  TempDir dir;
  const auto marker = unique_marker("job-helper-child");
  const auto ready = dir / "ready";
  ChildProcessSpec spec;
  spec.program = std::filesystem::read_symlink("/proc/self/exe");
  spec.argv = {"platform_tests"};
  spec.working_folder = "/";
  spec.environment = {{"BM_JOB_HELPER_CHILD_MARK", marker}, {"BM_JOB_HELPER_READY", ready.string()}};
  auto helper = start_process_in_job(spec);
  ASSERT_TRUE(helper.has_value()) << helper.error().message();

  for (int i = 0; i < 1000 && !std::filesystem::exists(ready); ++i) {
    ASSERT_FALSE(helper->wait_for_exit(std::chrono::milliseconds(20)).value().has_value()) << "the helper ended";
  }
  ASSERT_TRUE(std::filesystem::exists(ready));
  // The pool thread that started the child has retired; the child lives on.
  EXPECT_EQ(processes_marked(marker).size(), 1U);

  // Killing the helper's job reaches only its own session: the child has a
  // session of its own and ends through its death signal alone.
  ASSERT_TRUE(helper->terminate().has_value());
  EXPECT_TRUE(wait_for_marked_count(marker, 0));
  testing::kill_marked(marker);
}

// The death signal alone, with no job of the test's reaching the child: a
// kill that gives the helper no chance to end its jobs still ends them.
TEST(JobObject, AChildEndsThroughItsDeathSignalWhenTheApplicationIsKilled) {
  TempDir dir;
  const auto marker = unique_marker("job-helper-killed");
  const auto ready = dir / "ready";
  ChildProcessSpec spec;
  spec.program = std::filesystem::read_symlink("/proc/self/exe");
  spec.argv = {"platform_tests"};
  spec.working_folder = "/";
  spec.environment = {{"BM_JOB_HELPER_CHILD_MARK", marker}, {"BM_JOB_HELPER_READY", ready.string()}};
  auto helper = start_process_in_job(spec);
  ASSERT_TRUE(helper.has_value()) << helper.error().message();
  for (int i = 0; i < 1000 && !std::filesystem::exists(ready); ++i) {
    ASSERT_FALSE(helper->wait_for_exit(std::chrono::milliseconds(20)).value().has_value()) << "the helper ended";
  }
  ASSERT_EQ(processes_marked(marker).size(), 1U);

  ASSERT_EQ(::kill(helper->process_id(), SIGKILL), 0);
  EXPECT_TRUE(wait_for_marked_count(marker, 0));
  testing::kill_marked(marker);
}

}  // namespace
}  // namespace brindlemoor::platform
