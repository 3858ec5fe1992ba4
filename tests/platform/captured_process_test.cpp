#include "platform/process/captured_process.hpp"

#include "fixtures/temp_dir.hpp"
#include "platform/process/job_object.hpp"
#include "platform/process_test_support.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <future>
#include <mutex>
#include <thread>

namespace brindlemoor::platform {
namespace {

using namespace std::chrono_literals;
using testing::TempDir;
using testing::unique_marker;
using testing::wait_for_marked_count;

ProcessInvocation shell(const std::string& script, std::chrono::nanoseconds limit = 30s, std::uint64_t cap = 1 << 20) {
  ProcessInvocation invocation;
  invocation.program = "sh";
  invocation.arguments = {"-c", script};
  invocation.working_folder = "/";
  invocation.time_limit = limit;
  invocation.max_output_bytes = cap;
  return invocation;
}

const ProcessOutput& failed_output(const std::expected<ProcessOutput, ProcessRunError>& run) {
  static const ProcessOutput none;
  if (run) {
    ADD_FAILURE() << "the run succeeded";
    return none;
  }
  EXPECT_EQ(run.error().kind, ProcessRunError::Kind::failed);
  return run.error().output;
}

TEST(CapturedProcess, KeepsExactlyTheCapAndStillRunsTheChildToItsEnd) {
  std::mutex mutex;
  std::size_t seen = 0;
  std::size_t empty_chunks = 0;
  const OutputSink sink = [&](OutputStream stream, std::string_view bytes) {
    if (stream != OutputStream::standard_output) return;
    std::lock_guard lock(mutex);
    seen += bytes.size();
    if (bytes.empty()) ++empty_chunks;
  };
  const auto run = run_captured_process(shell("head -c 100000 /dev/zero | tr '\\000' a; echo done >&2", 30s, 4096),
                                        CancelFlag{}, sink);
  ASSERT_TRUE(run.has_value());
  EXPECT_EQ(run->standard_output, std::string(4096, 'a'));
  EXPECT_EQ(run->standard_error, "done\n");
  EXPECT_TRUE(run->truncated);
  EXPECT_EQ(run->exit_code, 0);
  EXPECT_EQ(seen, 4096U);
  EXPECT_GT(empty_chunks, 0U);
}

TEST(CapturedProcess, KeepsTheLastBytesInOrderWhenAskedTo) {
  std::string numbers;
  for (int i = 1; i <= 30000; ++i) numbers += std::to_string(i) + "\n";
  struct Case {
    std::string script;
    std::string output;
    bool truncated;
  };
  const Case cases[] = {
      {"seq 1 30000", numbers.substr(numbers.size() - 4096), true},
      {"printf abc", "abc", false},
      {"head -c 4096 /dev/zero | tr '\\000' a", std::string(4096, 'a'), false},
  };
  for (const auto& [script, output, truncated] : cases) {
    SCOPED_TRACE(script);
    auto invocation = shell(script + "; echo failed >&2; exit 3", 30s, 4096);
    invocation.kept_output = KeptOutput::last;
    const auto run = run_captured_process(invocation, CancelFlag{});
    const auto& kept = failed_output(run);
    EXPECT_EQ(kept.standard_output, output);
    EXPECT_EQ(kept.standard_error, "failed\n");
    EXPECT_EQ(kept.truncated, truncated);
    EXPECT_EQ(kept.exit_code, 3);
  }
}

TEST(CapturedProcess, NonZeroExitFailsWithBothTexts) {
  const auto run = run_captured_process(shell("echo out; echo err >&2; exit 3"), CancelFlag{});
  const auto& output = failed_output(run);
  EXPECT_EQ(output.exit_code, 3);
  EXPECT_EQ(output.standard_output, "out\n");
  EXPECT_EQ(output.standard_error, "err\n");
  EXPECT_FALSE(output.timed_out || output.cancelled || output.truncated);
}

TEST(CapturedProcess, TimeLimitEndsTheWholeTree) {
  const auto marker = unique_marker("runner-limit");
  auto invocation = shell("sleep 60 & exec sleep 60", 1s);
  invocation.environment = {{"BM_TEST_MARK", marker}};
  const auto started = std::chrono::steady_clock::now();
  const auto run = run_captured_process(invocation, CancelFlag{});
  const auto& output = failed_output(run);
  EXPECT_TRUE(output.timed_out);
  EXPECT_FALSE(output.cancelled);
  EXPECT_EQ(output.exit_code, 1);
  EXPECT_LT(std::chrono::steady_clock::now() - started, 20s);
  EXPECT_TRUE(wait_for_marked_count(marker, 0));
}

TEST(CapturedProcess, TimeLimitOfZeroEndsTheChildAtOnce) {
  const auto run = run_captured_process(shell("exec sleep 60", 0s), CancelFlag{});
  const auto& output = failed_output(run);
  EXPECT_TRUE(output.timed_out);
  EXPECT_EQ(output.exit_code, 1);
}

TEST(CapturedProcess, CancelFlagEndsTheRun) {
  const CancelFlag cancel;
  std::thread canceller([cancel] {
    std::this_thread::sleep_for(200ms);
    cancel.set();
  });
  const auto run = run_captured_process(shell("exec sleep 60"), cancel);
  canceller.join();
  const auto& output = failed_output(run);
  EXPECT_TRUE(output.cancelled);
  EXPECT_FALSE(output.timed_out);
  EXPECT_EQ(output.exit_code, 1);
}

// A run under way when the application's stop begins ends as a cancelled
// one, long before its time limit. The stop holds for the whole process, so
// the case runs in a process of its own.
TEST(CapturedProcessDeathTest, TheStopEndsARunUnderWayAsACancelledOne) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        const auto marker = unique_marker("run-at-stop");
        auto invocation = shell("exec sleep 60", 600s);
        invocation.environment.emplace_back("BM_TEST_MARK", marker);
        auto running = std::async(std::launch::async, [&] { return run_captured_process(invocation, CancelFlag{}); });
        const bool started = wait_for_marked_count(marker, 1);
        refuse_process_starts();
        const auto run = running.get();
        const bool cancelled = !run && run.error().kind == ProcessRunError::Kind::failed &&
                               run.error().output.cancelled && !run.error().output.timed_out;
        std::_Exit(started && cancelled && wait_for_marked_count(marker, 0) ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

// A background process that keeps the output pipes open must not hold the
// caller once the child itself has ended.
// A script that starts `starter` sleep 60 in the background and ends once
// that process runs (it has written its flag file).
std::string leave_background_sleeper(const TempDir& dir, const std::string& starter) {
  const std::string flag = (dir / "ready").string();
  return starter + " sh -c 'echo ready > " + flag + "; exec sleep 60' & while [ ! -s " + flag +
         " ]; do sleep 0.01; done; echo started";
}

TEST(CapturedProcess, DescendantsHoldingThePipesDoNotDelayTheResult) {
  TempDir dir;
  const auto marker = unique_marker("runner-descendant");
  auto invocation = shell(leave_background_sleeper(dir, ""), 60s);
  invocation.environment = {{"BM_TEST_MARK", marker}};
  const auto started = std::chrono::steady_clock::now();
  const auto run = run_captured_process(invocation, CancelFlag{});
  ASSERT_TRUE(run.has_value());
  EXPECT_EQ(run->standard_output, "started\n");
  EXPECT_FALSE(run->timed_out);
  EXPECT_LT(std::chrono::steady_clock::now() - started, 20s);
  EXPECT_TRUE(wait_for_marked_count(marker, 0));
}

TEST(CapturedProcess, AProcessThatLeftTheJobCannotHoldTheResultEither) {
  TempDir dir;
  const auto marker = unique_marker("runner-escapee");
  auto invocation = shell(leave_background_sleeper(dir, "setsid"), 60s);
  invocation.environment = {{"BM_TEST_MARK", marker}};
  const auto started = std::chrono::steady_clock::now();
  const auto run = run_captured_process(invocation, CancelFlag{});
  // It really did outlive the job, still holding the pipes.
  EXPECT_EQ(testing::processes_marked(marker).size(), 1U);
  testing::kill_marked(marker);
  ASSERT_TRUE(run.has_value());
  EXPECT_EQ(run->standard_output, "started\n");
  EXPECT_LT(std::chrono::steady_clock::now() - started, 20s);
}

TEST(CapturedProcess, NeverLooksInTheCurrentFolder) {
  TempDir dir;
  testing::write_script(dir / "bm-local-tool", "echo found");
  const auto previous = std::filesystem::current_path();
  std::filesystem::current_path(dir.path());
  testing::ScopedEnvironment path("PATH", std::string("::.:") + std::getenv("PATH"));
  struct Case {
    const char* program;
    std::vector<std::pair<std::string, std::string>> environment;
  };
  const Case cases[] = {
      {"bm-local-tool", {}},
      {"./bm-local-tool", {}},
      {"bm-local-tool", {{"PATH", ""}}},
      {"bm-missing-tool", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.program);
    ProcessInvocation invocation = shell("");
    invocation.program = c.program;
    invocation.arguments.clear();
    invocation.environment = c.environment;
    const auto run = run_captured_process(invocation, CancelFlag{});
    ASSERT_FALSE(run.has_value());
    EXPECT_EQ(run.error().kind, ProcessRunError::Kind::start_failed);
    EXPECT_EQ(run.error().os_error, std::error_code(ENOENT, std::generic_category()));
  }
  std::filesystem::current_path(previous);
}

TEST(CapturedProcess, EnvironmentPairsAddToTheOwnEnvironmentAndTheirPathIsSearchedFirst) {
  TempDir dir;
  testing::write_script(dir / "bm-probe-tool", "printf '%s %s' \"$BM_CHOSEN\" \"$HOME\"");
  ProcessInvocation invocation = shell("");
  invocation.program = "bm-probe-tool";
  invocation.arguments.clear();
  invocation.environment = {{"PATH", dir.path().string()}, {"BM_CHOSEN", "first"}, {"BM_CHOSEN", "second"}};
  const auto run = run_captured_process(invocation, CancelFlag{});
  ASSERT_TRUE(run.has_value());
  EXPECT_EQ(run->standard_output, std::string("second ") + std::getenv("HOME"));
}

TEST(CapturedProcess, StandardInputIsTheNullDeviceUnlessInputIsGiven) {
  auto without = shell("cat; echo end");
  const auto empty = run_captured_process(without, CancelFlag{});
  ASSERT_TRUE(empty.has_value());
  EXPECT_EQ(empty->standard_output, "end\n");

  auto with = shell("cat; echo end");
  with.input = std::string(200'000, 'x');
  const auto fed = run_captured_process(with, CancelFlag{});
  ASSERT_TRUE(fed.has_value());
  EXPECT_EQ(fed->standard_output, std::string(200'000, 'x') + "end\n");
}

TEST(CapturedProcess, InvalidUtf8BecomesReplacementCharacters) {
  const auto run = run_captured_process(shell("printf 'a\\377b'; printf '\\303' >&2"), CancelFlag{});
  ASSERT_TRUE(run.has_value());
  EXPECT_EQ(run->standard_output,
            "a\xEF\xBF\xBD"
            "b");
  EXPECT_EQ(run->standard_error, "\xEF\xBF\xBD");
}

TEST(CapturedProcess, ArgumentsReachTheProgramUnsplit) {
  ProcessInvocation invocation = shell("");
  invocation.arguments = {"-c", "printf '[%s]' \"$@\"", "sh", "two words", "$HOME", "'quoted'", ""};
  const auto run = run_captured_process(invocation, CancelFlag{});
  ASSERT_TRUE(run.has_value());
  EXPECT_EQ(run->standard_output, "[two words][$HOME]['quoted'][]");
}

}  // namespace
}  // namespace brindlemoor::platform
