#include "kilnmark/stored_verifications.hpp"

#include <gtest/gtest.h>

#include <vector>

#include "runs/run_test_support.hpp"

namespace brindlemoor::runs {
namespace {

class KilnmarkStoreTest : public test::RunStoreTest {
 protected:
  void SetUp() override {
    RunStoreTest::SetUp();
    run = new_run(new_task());
    execute(
        "INSERT INTO kilnmark_verifications (run_id, status, fingerprint, started_at, finished_at) "
        "VALUES (?, 'passed', 'old', 's', 'f')",
        run.id);
    for (const char* check : {"install", "lint", "test"}) {
      execute(
          "INSERT INTO kilnmark_check_results (run_id, check_id, label, command, required, status, exit_code, "
          "output) VALUES (?, ?, 'L', 'C', 1, 'passed', 0, 'out')",
          run.id, check);
    }
  }

  std::vector<std::string> check_ids() {
    std::vector<std::string> ids;
    const AgentRun stored = reload(run);
    for (const auto& check : stored.verification->checks) ids.push_back(check.check_id);
    return ids;
  }

  AgentRun run;
};

TEST_F(KilnmarkStoreTest, AResetReplacesTheVerificationByARunningOneInPlanOrder) {
  const std::vector<KilnmarkPlannedCheck> plan{{"zeta", "Zeta", "npm run zeta", true},
                                               {"alpha", "Alpha", "npm run alpha", false}};
  auto fresh = reset_kilnmark_verification(db(), run.id, "new-print", plan);
  ASSERT_TRUE(fresh);
  EXPECT_EQ(fresh->status, KilnmarkCheckStatus::Running);
  EXPECT_EQ(fresh->fingerprint, "new-print");
  EXPECT_TRUE(fresh->started_at && fresh->started_at->ends_with("Z"));
  EXPECT_FALSE(fresh->finished_at);
  ASSERT_EQ(fresh->checks.size(), 2U);
  EXPECT_EQ(fresh->checks[0].check_id, "zeta");
  EXPECT_TRUE(fresh->checks[0].required);
  EXPECT_EQ(fresh->checks[1].command, "npm run alpha");
  EXPECT_FALSE(fresh->checks[1].required);
  for (const auto& check : fresh->checks) {
    EXPECT_EQ(check.status, KilnmarkCheckStatus::NotRun);
    EXPECT_FALSE(check.exit_code || check.started_at || check.duration_ms);
    EXPECT_EQ(check.output, "");
  }
  EXPECT_EQ(check_ids(), (std::vector<std::string>{"zeta", "alpha"}));
  EXPECT_EQ(kilnmark_check_status_name(fresh->status), "running");
}

TEST_F(KilnmarkStoreTest, AFailedResetLeavesTheEarlierVerificationAsItWas) {
  // The same check twice breaks the table's key halfway through the transaction.
  const std::vector<KilnmarkPlannedCheck> plan{{"lint", "Lint", "npm run lint", true},
                                               {"lint", "Lint", "npm run lint", true}};
  ASSERT_FALSE(reset_kilnmark_verification(db(), run.id, "new-print", plan));
  const auto kept = reload(run).verification;
  ASSERT_TRUE(kept);
  EXPECT_EQ(kept->status, KilnmarkCheckStatus::Passed);
  EXPECT_EQ(kept->fingerprint, "old");
  EXPECT_EQ(check_ids(), (std::vector<std::string>{"install", "lint", "test"}));
}

TEST_F(KilnmarkStoreTest, StaleMarkingKeepsTheFinishTimeAndTouchesOnlyFinishedChecks) {
  execute("UPDATE kilnmark_check_results SET status = 'not-run' WHERE check_id = 'install'");
  execute("UPDATE kilnmark_check_results SET status = 'failed' WHERE check_id = 'test'");
  ASSERT_TRUE(store_kilnmark_verification_stale(db(), run.id));
  const auto stale = *reload(run).verification;
  EXPECT_EQ(stale.status, KilnmarkCheckStatus::Stale);
  EXPECT_EQ(stale.finished_at, "f");
  EXPECT_EQ(stale.checks[0].status, KilnmarkCheckStatus::NotRun);
  EXPECT_EQ(stale.checks[1].status, KilnmarkCheckStatus::Stale);
  EXPECT_EQ(stale.checks[2].status, KilnmarkCheckStatus::Stale);

  execute("UPDATE kilnmark_verifications SET finished_at = NULL");
  ASSERT_TRUE(store_kilnmark_verification_stale(db(), run.id));
  EXPECT_TRUE(reload(run).verification->finished_at);
}

}  // namespace
}  // namespace brindlemoor::runs
