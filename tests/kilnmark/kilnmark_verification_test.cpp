#include "kilnmark/kilnmark_verification.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <thread>

#include <nlohmann/json.hpp>

#include "fake_package_managers.hpp"
#include "kilnmark/worktree_fingerprint.hpp"
#include "runs/run_worktree_commands_fixture.hpp"

namespace brindlemoor::runs {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

const json invalid_check_request{{"code", "INVALID_ARGUMENT"}, {"message", "The agent request is invalid."}};
const json invalid_check_state{{"code", "INVALID_STATE"},
                               {"message", "The agent run is not in a valid state for this operation."}};

bool eventually(const std::function<bool()>& condition) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (std::chrono::steady_clock::now() < deadline) {
    if (condition()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return condition();
}

class KilnmarkVerificationTest : public test::RunWorktreeCommandsTest {
 protected:
  json verify() { return call("phase_seven_run_kilnmark_verification", {{"runId", run.id}}); }
  json cancel() { return call("phase_seven_cancel_kilnmark_verification", {{"runId", run.id}}); }

  // The run's verification as a snapshot answer shows it.
  json verification_in(const json& snapshot) const {
    for (const auto& task : snapshot.value("tasks", json::array())) {
      for (const auto& shown : task["runs"]) {
        if (shown["id"] == run.id) return shown["verification"];
      }
    }
    return "<run not shown>";
  }

  // An earlier "passed" verification with two checks.
  void store_passed_verification() {
    execute(
        "INSERT INTO kilnmark_verifications (run_id, status, fingerprint, started_at, finished_at) "
        "VALUES (?, 'passed', 'f', '2026-01-01T00:00:00.000Z', '2026-01-01T00:01:00.000Z')",
        run.id);
    for (const char* check : {"lint", "test"}) {
      execute(
          "INSERT INTO kilnmark_check_results (run_id, check_id, label, command, required, status, exit_code) "
          "VALUES (?, ?, 'L', 'npm run x', 1, 'passed', 0)",
          run.id, check);
    }
  }

  test::FakePackageManagers managers{dir.path()};
};

TEST_F(KilnmarkVerificationTest, ChecksRunInTheWorktreeAndTheirOutcomesAreStored) {
  write("package.json", R"({"scripts":{"test":"t","lint":"l"}})");
  fs::create_directory(worktree() / "node_modules");
  managers.on("lint", "echo tidy");
  managers.on("test", "echo 'one failure' >&2; exit 3");

  const json shown = verification_in(verify());
  EXPECT_EQ(shown["status"], "failed");
  ASSERT_EQ(shown["checks"].size(), 2U);
  EXPECT_EQ(shown["checks"][0]["id"], "lint");
  EXPECT_EQ(shown["checks"][0]["status"], "passed");
  EXPECT_EQ(shown["checks"][0]["output"], "tidy\n");
  EXPECT_EQ(shown["checks"][1]["status"], "failed");
  EXPECT_EQ(shown["checks"][1]["exitCode"], 3);
  EXPECT_EQ(shown["checks"][1]["command"], "npm run test");
  for (const auto& check : shown["checks"]) {
    EXPECT_TRUE(check["startedAt"].is_string());
    EXPECT_TRUE(check["finishedAt"].is_string());
    EXPECT_TRUE(check["durationMs"].is_number_integer());
  }
  EXPECT_TRUE(shown["finishedAt"].is_string());
  EXPECT_EQ(shown["fingerprint"], compute_worktree_fingerprint(run.worktree_path).value());
  const auto starts = managers.starts();
  ASSERT_EQ(starts.size(), 2U);
  EXPECT_EQ(starts[0].folder, fs::canonical(worktree()).string());
  EXPECT_EQ(starts[1].ci + starts[1].no_color, "11");
  EXPECT_EQ(state->running_verifications->size(), 0U);
}

TEST_F(KilnmarkVerificationTest, AWorktreeWithoutUsableChecksFailsTheEarlierVerification) {
  const json no_project{{"code", "NO_KILNMARK_CHECKS"},
                        {"message", "No supported project checks were discovered in this worktree."}};
  const json nothing_to_run{{"code", "NO_KILNMARK_CHECKS"},
                            {"message", "No supported Kilnmark checks were discovered in this worktree."}};
  fs::create_directory(worktree() / "node_modules");
  const std::pair<std::string, json> cases[] = {
      {"", no_project},
      {R"({"scripts":{}})", nothing_to_run},
      {R"({"scripts":[]})", invalid_check_request},
      {R"({"scripts":{"test":1}})", invalid_check_request},
      {R"({"scripts":{"test":"a\nb"}})", invalid_check_request},
  };
  for (const auto& [manifest, error] : cases) {
    execute("DELETE FROM kilnmark_check_results");
    execute("DELETE FROM kilnmark_verifications");
    store_passed_verification();
    fs::remove(worktree() / "package.json");
    if (!manifest.empty()) write("package.json", manifest);
    EXPECT_EQ(verify(), error) << manifest;
    const auto kept = reload(run).verification;
    ASSERT_TRUE(kept);
    EXPECT_EQ(kept->status, KilnmarkCheckStatus::Failed) << manifest;
    EXPECT_NE(kept->finished_at, "2026-01-01T00:01:00.000Z");
    ASSERT_EQ(kept->checks.size(), 2U);
    EXPECT_EQ(kept->checks[1].status, KilnmarkCheckStatus::Passed);
    EXPECT_EQ(kept->checks[1].exit_code, 0);
  }
  EXPECT_TRUE(managers.starts().empty());
}

TEST_F(KilnmarkVerificationTest, OnlyAnIdleFinishedRunWithItsWorktreeIsVerified) {
  write("package.json", R"({"scripts":{"test":"t"}})");
  store_passed_verification();
  for (const char* status : {"running", "queued", "preparing"}) {
    execute("UPDATE agent_runs SET status = ? WHERE id = ?", status, run.id);
    EXPECT_EQ(verify(), invalid_check_state) << status;
  }
  execute("UPDATE agent_runs SET status = 'completed', cleaned_at = 'c' WHERE id = ?", run.id);
  EXPECT_EQ(verify(), invalid_check_state);
  EXPECT_EQ(reload(run).verification->status, KilnmarkCheckStatus::Passed);

  // A verification already in progress keeps the run to itself.
  execute("UPDATE agent_runs SET cleaned_at = NULL WHERE id = ?", run.id);
  state->running_verifications->try_add(run.id);
  EXPECT_EQ(verify(), invalid_check_state);
  EXPECT_EQ(reload(run).verification->status, KilnmarkCheckStatus::Passed);
  EXPECT_TRUE(managers.starts().empty());
}

TEST_F(KilnmarkVerificationTest, ACancelEndsTheRunningCheckAndStartsNoOther) {
  write("package.json", R"({"scripts":{"lint":"l","test":"t","build":"b"}})");
  fs::create_directory(worktree() / "node_modules");
  const fs::path helper_pid = dir / "helper.pid";
  managers.on("lint", "sleep 120 & echo $! > '" + helper_pid.string() + "'; wait");

  auto running = fixture.send("phase_seven_run_kilnmark_verification", {{"request", {{"runId", run.id}}}});
  ASSERT_TRUE(eventually([&] { return fs::exists(helper_pid) && fs::file_size(helper_pid) > 0; }));
  EXPECT_EQ(verify(), invalid_check_state);

  EXPECT_EQ(verification_in(cancel())["status"], "cancelled");
  const auto reply = running.get();
  ASSERT_TRUE(reply.answer.ok) << reply.answer.json;
  const json shown = verification_in(reply.value());
  EXPECT_EQ(shown["status"], "cancelled");
  EXPECT_EQ(shown["checks"][0]["status"], "cancelled");
  EXPECT_EQ(shown["checks"][0]["exitCode"], 1);
  for (const int later : {1, 2}) {
    EXPECT_EQ(shown["checks"][later]["status"], "not-run");
    EXPECT_EQ(shown["checks"][later]["startedAt"], nullptr);
  }
  ASSERT_EQ(managers.starts().size(), 1U);
  std::string helper;
  std::ifstream(helper_pid) >> helper;
  for (const auto& pid : {managers.starts()[0].pid, helper}) {
    EXPECT_TRUE(eventually([&] {
      std::ifstream status("/proc/" + pid + "/stat");
      std::string ignored, process_state;
      return !(status >> ignored >> ignored >> process_state) || process_state == "Z";
    })) << pid;
  }
  // Nothing is in progress any more; cancelling again changes nothing.
  EXPECT_EQ(verification_in(cancel())["status"], "cancelled");
  EXPECT_EQ(state->running_verifications->size(), 0U);
}

}  // namespace
}  // namespace brindlemoor::runs
