#include "platform/process/orphan_reaper.hpp"

#include "fixtures/temp_dir.hpp"
#include "platform/process/job_object.hpp"
#include "platform/process/running_processes.hpp"
#include "platform/process_test_support.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <fstream>
#include <string>
#include <thread>

#include <unistd.h>

namespace brindlemoor::platform {
namespace {

using namespace std::chrono_literals;

// Whether `condition` holds within a generous bound.
template <typename Condition>
bool soon(Condition condition) {
  for (int attempt = 0; attempt < 1500; ++attempt) {
    if (condition()) return true;
    std::this_thread::sleep_for(20ms);
  }
  return condition();
}

std::vector<ListedProcess> own_children() {
  std::vector<ListedProcess> children;
  for (const auto& process : list_processes()) {
    if (process.parent == ::getpid()) children.push_back(process);
  }
  return children;
}

// The stand-in for the application: this test program started again with
// BM_REAPER_HELPER_RESULT set. As a subreaper with its reaper running, it
// starts a job whose program leaves a child behind and exits with 7, gets
// that child back, ends it, and writes what it saw, one fact a line.
[[noreturn]] void run_reaper_helper(const char* result_file) {
  std::ofstream result(result_file);
  const auto report = [&](const char* fact, bool held) { result << fact << '=' << (held ? "yes" : "no") << '\n'; };
  report("subreaper", become_child_subreaper().has_value());
  OrphanReaper reaper;
  report("reaper", reaper.start().has_value());
  ChildProcessSpec spec;
  spec.program = "/bin/sh";
  spec.argv = {"sh", "-c", "sleep 60 </dev/null >/dev/null 2>&1 & exit 7"};
  spec.working_folder = "/";
  auto job = start_process_in_job(spec);
  if (!job) ::_exit(2);
  std::optional<std::int32_t> code;
  soon([&] {
    code = job->wait_for_exit(20ms).value_or(std::nullopt);
    return code.has_value();
  });
  report("leader exit code 7", code == 7);
  std::optional<ListedProcess> orphan;
  report("orphan came back", soon([&] {
           const auto children = own_children();
           const auto found = std::ranges::find_if(
               children, [&](const ListedProcess& child) { return child.pid != job->process_id() && child.live; });
           if (found != children.end()) orphan = *found;
           return orphan.has_value();
         }));
  if (orphan) ::kill(orphan->pid, SIGKILL);
  report("orphan reaped", orphan && soon([&] { return !read_listed_process(orphan->pid).has_value(); }));
  // The job's own child stays for the job to reap, however often the reaper ran.
  const auto leader = read_listed_process(job->process_id());
  report("leader left to its job", leader && !leader->live);
  report("leader code kept", job->wait_for_exit(0ms).value_or(std::nullopt) == 7);
  job->close();
  reaper.stop();
  result.close();
  ::_exit(0);
}

[[maybe_unused]] const bool reaper_helper_mode = [] {
  if (const char* result = std::getenv("BM_REAPER_HELPER_RESULT")) run_reaper_helper(result);
  return false;
}();

TEST(OrphanReaper, ReapsTheOrphansThatComeBackAndLeavesTheJobsTheirOwnChildren) {
  testing::TempDir dir;
  const auto result = dir / "result";
  ChildProcessSpec spec;
  spec.program = std::filesystem::read_symlink("/proc/self/exe");
  spec.argv = {"platform_tests"};
  spec.working_folder = "/";
  spec.environment = {{"BM_REAPER_HELPER_RESULT", result.string()}};
  auto helper = start_process_in_job(spec);
  ASSERT_TRUE(helper.has_value()) << helper.error().message();
  std::optional<std::int32_t> code;
  ASSERT_TRUE(soon([&] {
    code = helper->wait_for_exit(20ms).value_or(std::nullopt);
    return code.has_value();
  }));
  EXPECT_EQ(code, 0);
  EXPECT_EQ(testing::read_whole_file(result),
            "subreaper=yes\nreaper=yes\nleader exit code 7=yes\norphan came back=yes\norphan reaped=yes\n"
            "leader left to its job=yes\nleader code kept=yes\n");
}

}  // namespace
}  // namespace brindlemoor::platform
