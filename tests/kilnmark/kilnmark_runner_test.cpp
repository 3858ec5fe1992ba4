#include "kilnmark/kilnmark_runner.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "fake_package_managers.hpp"
#include "fixtures/temp_dir.hpp"

namespace brindlemoor::runs {
namespace {

namespace fs = std::filesystem;

KilnmarkCheck script_check(std::string name, bool required = true, std::uint64_t timeout_ms = 60'000) {
  CheckCommand command{"npm", {"run", name}, "npm run " + name, timeout_ms};
  return KilnmarkCheck{name, name, command.display, required, command, "x"};
}

TEST(KilnmarkOutputTest, TheStreamsAreJoinedAndCutAtACharacterWithTheMarker) {
  EXPECT_EQ(combine_check_output("out", "err"), "out\nerr");
  EXPECT_EQ(combine_check_output("", "err"), "err");
  EXPECT_EQ(combine_check_output("out", ""), "out");
  const std::string exact(kilnmark_output_limit, 'a');
  EXPECT_EQ(combine_check_output(exact, ""), exact);

  // Three-byte characters: 524,254 bytes would end inside one.
  std::string euros;
  while (euros.size() < kilnmark_output_limit) euros += "\u20ac";
  const std::string cut = combine_check_output(euros, "e");
  EXPECT_TRUE(cut.ends_with(kilnmark_truncation_marker));
  EXPECT_EQ(cut.size(), 524'253U + kilnmark_truncation_marker.size());
  EXPECT_EQ(cut.substr(0, 524'253), euros.substr(0, 524'253));
}

TEST(KilnmarkPlanTest, APlanHoldsOneToSixtyFourDistinctPackageManagerChecks) {
  EXPECT_TRUE(build_kilnmark_execution_plan("run", "print", {script_check("lint")}));
  KilnmarkCheck other = script_check("lint");
  other.check_command.executable = "make";
  std::vector<KilnmarkCheck> many(65, script_check("x"));
  for (std::size_t i = 0; i < many.size(); ++i) many[i].id = std::to_string(i);
  const std::pair<KilnmarkExecutionPlan, std::string_view> refused[] = {
      {{"", "print", {script_check("lint")}}, "Kilnmark run id is invalid."},
      {{"run", "a\nb", {script_check("lint")}}, "Kilnmark evidence fingerprint is invalid."},
      {{"run", "print", {}}, "Kilnmark execution plan has no checks or too many checks."},
      {{"run", "print", many}, "Kilnmark execution plan has no checks or too many checks."},
      {{"run", "print", {script_check("lint"), script_check("lint")}},
       "Kilnmark execution plan contains duplicate checks."},
      {{"run", "print", {other}}, ""},
  };
  for (const auto& [plan, message] : refused) EXPECT_EQ(validate_kilnmark_execution_plan(plan).error(), message);
}

class KilnmarkRunnerTest : public ::testing::Test {
 protected:
  KilnmarkVerification run(std::vector<KilnmarkCheck> checks) {
    auto outcome = run_kilnmark_checks({"run", "print", std::move(checks)}, worktree.string(), cancel);
    EXPECT_TRUE(outcome) << (outcome ? "" : outcome.error());
    return outcome.value_or(KilnmarkVerification{});
  }

  testing::TempDir dir;
  fs::path worktree = [this] {
    fs::create_directories(dir / "worktree");
    return fs::canonical(dir / "worktree");
  }();
  test::FakePackageManagers managers{dir.path(), {"npm", "yarn"}};
  platform::CancelFlag cancel;
};

TEST_F(KilnmarkRunnerTest, EveryCheckRunsAndOnlyRequiredOnesDecide) {
  managers.on("two", "echo broken; exit 3");
  for (const bool required : {false, true}) {
    const auto outcome = run({script_check("one"), script_check("two", required), script_check("three")});
    ASSERT_EQ(outcome.checks.size(), 3U);
    EXPECT_EQ(outcome.checks[1].status, KilnmarkCheckStatus::Failed);
    EXPECT_EQ(outcome.checks[1].exit_code, 3);
    EXPECT_EQ(outcome.checks[1].output, "broken\n");
    EXPECT_EQ(outcome.checks[2].status, KilnmarkCheckStatus::Passed);
    EXPECT_EQ(outcome.status, required ? KilnmarkCheckStatus::Failed : KilnmarkCheckStatus::Passed);
  }
  const auto start = managers.starts().front();
  EXPECT_EQ(start.arguments, "run one");
  EXPECT_EQ(start.folder, worktree.string());
  EXPECT_EQ(start.ci, "1");
  EXPECT_EQ(start.no_color, "1");
}

TEST_F(KilnmarkRunnerTest, OutputIsBoundedPerStreamAndCombined) {
  managers.on("quiet", "echo 'only on error' >&2");
  managers.on("big", "head -c 600000 /dev/zero | tr '\\0' a");
  managers.on("both", "head -c 600000 /dev/zero | tr '\\0' a; echo 'one line' >&2");
  const auto outcome = run({script_check("quiet"), script_check("big"), script_check("both")});
  EXPECT_EQ(outcome.checks[0].status, KilnmarkCheckStatus::Passed);
  EXPECT_EQ(outcome.checks[0].exit_code, 0);
  EXPECT_EQ(outcome.checks[0].output, "only on error\n");
  EXPECT_EQ(outcome.checks[1].output, std::string(kilnmark_output_limit, 'a'));
  EXPECT_EQ(outcome.checks[2].output.size(), kilnmark_output_limit);
  EXPECT_TRUE(outcome.checks[2].output.ends_with("\n[Output truncated by Brindlemoor]"));
}

TEST_F(KilnmarkRunnerTest, MissingProgramsAndTimeOutsFailTheirCheck) {
  KilnmarkCheck unknown = script_check("lint");
  unknown.check_command = {"pnpm", {"lint"}, "pnpm lint", 60'000};
  managers.on("slow", "sleep 30");
  const auto outcome = run({unknown, script_check("slow", true, 1'000)});
  EXPECT_EQ(outcome.checks[0].status, KilnmarkCheckStatus::Failed);
  EXPECT_FALSE(outcome.checks[0].exit_code);
  EXPECT_EQ(outcome.checks[0].output, "Brindlemoor could not resolve this Kilnmark check executable.");
  EXPECT_EQ(outcome.checks[1].status, KilnmarkCheckStatus::Failed);
  EXPECT_EQ(outcome.checks[1].exit_code, 1);
  EXPECT_EQ(outcome.checks[1].output, "Brindlemoor Kilnmark check timed out.");
  EXPECT_GE(outcome.checks[1].duration_ms.value_or(0), 1'000);
  EXPECT_EQ(outcome.status, KilnmarkCheckStatus::Failed);
}

TEST_F(KilnmarkRunnerTest, ARaisedFlagStartsNothing) {
  cancel.set();
  const auto outcome = run({script_check("one")});
  EXPECT_TRUE(outcome.checks.empty());
  EXPECT_EQ(outcome.status, KilnmarkCheckStatus::Cancelled);
  EXPECT_TRUE(managers.starts().empty());
  EXPECT_FALSE(run_kilnmark_checks({"run", "print", {script_check("one")}}, (dir / "gone").string(), cancel));
}

}  // namespace
}  // namespace brindlemoor::runs
