#include "routines/routine_launch.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>

#include "routine_test_support.hpp"

namespace brindlemoor::routines::test {
namespace {

class RoutineLaunch : public RoutineTest {
 protected:
  json policy_request(std::string name, std::string permission) {
    json request = routine_request(std::move(name));
    request["permissionMode"] = std::move(permission);
    return request;
  }
  std::string task_prompt(const std::string& task_id) { return text_of("SELECT prompt FROM tasks WHERE id = ?", task_id); }
};

TEST_F(RoutineLaunch, ATaskRoutineStartsWithItsPolicy) {
  struct Case {
    std::string permission;
    std::string sentence;
    std::string approval_mode;
    std::string network;  // codex's full-access switch
  };
  const Case cases[] = {
      {"full-access", "This routine was explicitly granted full access by the user.", "all-selected", "true"},
      {"review",
       "You may edit files in the isolated worktree. Selected plugins are available, but do not invoke plugin tools "
       "or perform external/elevated actions without user review.",
       "review-required", "false"},
  };
  std::size_t started = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.permission);
    const std::string id = saved_id(policy_request(c.permission, c.permission));
    const auto reply = run_now(id);
    ASSERT_TRUE(reply.answer.ok) << reply.answer.json;
    const auto runs = runs_of(id);
    ASSERT_EQ(runs.size(), 1U);
    const auto& run = runs.front();
    EXPECT_EQ(run.status, "running");
    EXPECT_EQ(run.trigger_reason, "manual");
    EXPECT_EQ(run.finished_at, std::nullopt);
    ASSERT_TRUE(run.task_id);
    EXPECT_EQ(run.snapshot["pluginApprovalMode"], c.approval_mode);
    EXPECT_EQ(run.snapshot["routine"]["prompt"], "Tidy the docs");
    const std::string prompt = "Tidy the docs\n\n[Brindlemoor routine policy: " + c.sentence + "]";
    EXPECT_EQ(task_prompt(*run.task_id), prompt);
    const auto start = starts(++started).back();
    EXPECT_EQ(start["argv"].back(), prompt);
    EXPECT_NE(start["argv"].dump().find("network_access=" + c.network), std::string::npos) << start["argv"].dump();
    // A manual run leaves the schedule alone.
    EXPECT_EQ(routine(c.permission).last_fire_at, std::nullopt);
  }
}

TEST_F(RoutineLaunch, ARoutineHasOneRunInFlightAndIsFoundByItsExactId) {
  json queued = routine_request("Queued");
  queued["overlapPolicy"] = "queue-one";
  const std::pair<std::string, std::string_view> cases[] = {
      {saved_id(routine_request("Skipped")), active_run_skipped},
      {saved_id(queued), active_run_queued},
  };
  for (const auto& [id, message] : cases) {
    ASSERT_TRUE(run_now(id).answer.ok);
    EXPECT_EQ(run_now(id).value(), json(std::string(message)));
    EXPECT_EQ(runs_of(id).size(), 1U);
  }
  std::string upper = cases[0].first;
  std::ranges::transform(upper, upper.begin(), [](char c) { return static_cast<char>(std::toupper(c)); });
  EXPECT_EQ(run_now(upper).value(), json(std::string(routine_gone)));
}

TEST_F(RoutineLaunch, AFailedLaunchEndsItsRunAndTheThirdInARowSwitchesTheRoutineOff) {
  workspaces::test::insert_workspace(db(), workspaces::test::StoredRow("tabless").with_tabs("[]"));
  execute("UPDATE workspaces SET path = ? WHERE id = 'tabless'", sandbox.repository("other").string());
  json request = routine_request("Thread");
  request["workspaceId"] = "tabless";
  request["executionMode"] = "thread";
  const std::string id = saved_id(request);
  const auto next_fire_at = routine("Thread").next_fire_at;
  ASSERT_TRUE(next_fire_at);

  for (int attempt = 1; attempt <= 3; ++attempt) {
    SCOPED_TRACE(attempt);
    EXPECT_EQ(run_now(id).value(), json(std::string(thread_routine_needs_terminal)));
    const auto latest = runs_of(id).front();
    EXPECT_EQ(latest.status, "failed");
    EXPECT_EQ(latest.error, std::string(thread_routine_needs_terminal));
    EXPECT_TRUE(latest.finished_at);
    const auto counted = routine("Thread");
    EXPECT_EQ(counted.consecutive_failures, attempt);
    EXPECT_EQ(counted.enabled, attempt < 3);
    EXPECT_EQ(counted.next_fire_at, attempt < 3 ? next_fire_at : std::nullopt);
  }
  EXPECT_EQ(runs_of(id).size(), 3U);
}

}  // namespace
}  // namespace brindlemoor::routines::test
