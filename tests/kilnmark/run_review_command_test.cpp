#include "agent_worktrees/run_review.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include <nlohmann/json.hpp>

#include "events/run_event_store.hpp"
#include "events/run_output_splitter.hpp"
#include "fixtures/fake_agents.hpp"
#include "kilnmark/worktree_fingerprint.hpp"
#include "runs/run_worktree_commands_fixture.hpp"

namespace brindlemoor::runs {
namespace {

using nlohmann::json;
using nlohmann::ordered_json;

std::vector<std::string> keys_of(const ordered_json& object) {
  std::vector<std::string> keys;
  for (const auto& item : object.items()) keys.push_back(item.key());
  return keys;
}

class RunReviewCommandTest : public test::RunWorktreeCommandsTest {
 protected:
  ordered_json review() {
    const auto reply = fixture.call_request("phase_seven_review_agent_run", json{{"runId", run.id}});
    EXPECT_TRUE(reply.answer.ok) << reply.answer.json;
    return ordered_json::parse(reply.answer.json);
  }

  // A "passed" verification made on the worktree as it is now, with one
  // check of each finished status and one that did not run.
  void store_passed_verification() {
    const auto print = compute_worktree_fingerprint(run.worktree_path);
    ASSERT_TRUE(print);
    execute(
        "INSERT INTO kilnmark_verifications (run_id, status, fingerprint, started_at, finished_at) "
        "VALUES (?, 'passed', ?, '2026-01-01T00:00:00.000Z', '2026-01-01T00:01:00.000Z')",
        run.id, *print);
    for (const char* status : {"passed", "failed", "cancelled", "not-run"}) {
      execute(
          "INSERT INTO kilnmark_check_results (run_id, check_id, label, command, required, status) "
          "VALUES (?, ?, 'Check', 'npm run x', 1, ?)",
          run.id, status, status);
    }
  }
  std::vector<std::string> check_statuses(const ordered_json& verification) {
    std::vector<std::string> statuses;
    for (const auto& check : verification["checks"]) statuses.push_back(check["status"]);
    return statuses;
  }
};

TEST_F(RunReviewCommandTest, TheReviewListsEachChangeOnceInKeyOrder) {
  in_worktree("git mv README.md renamed.md && printf 'new\\nlines\\n' >> src/App.TSX && rm gone.txt");
  write("three.txt", "x\ny\nz");
  write("node_modules/a.js", "left out\n");
  write("web/node_modules/a.js", "listed\n");

  const ordered_json answer = review();
  EXPECT_EQ(keys_of(answer), (std::vector<std::string>{"baseCommit", "branchName", "canApply", "files", "runId",
                                                       "totalAdditions", "totalDeletions", "verification"}));
  EXPECT_EQ(keys_of(answer["files"][0]),
            (std::vector<std::string>{"additions", "binary", "deletions", "path", "status"}));
  const json files = json(answer["files"]);
  EXPECT_EQ(files, json::parse(R"([
    {"additions":0,"binary":false,"deletions":1,"path":"gone.txt","status":"deleted"},
    {"additions":1,"binary":false,"deletions":0,"path":"renamed.md","status":"renamed"},
    {"additions":2,"binary":false,"deletions":0,"path":"src/App.TSX","status":"modified"},
    {"additions":3,"binary":false,"deletions":0,"path":"three.txt","status":"added"},
    {"additions":1,"binary":false,"deletions":0,"path":"web/node_modules/a.js","status":"added"}])"));
  EXPECT_EQ(answer["totalAdditions"], 7);
  EXPECT_EQ(answer["totalDeletions"], 1);
  EXPECT_EQ(answer["canApply"], true);
  EXPECT_EQ(answer["runId"], run.id);
  EXPECT_EQ(answer["baseCommit"], run.base_commit);
  EXPECT_EQ(answer["branchName"], "brindlemoor/review/codex");
  EXPECT_EQ(answer["verification"], nullptr);
}

// An agent cannot hide its work from review behind an odd name or a link.
TEST_F(RunReviewCommandTest, ANameThatIsNotUtf8AndLinksAreListedWithTheRest) {
  write("bad\xff\xfename.txt", "x\n");
  in_worktree("ln -s /etc/passwd new-link && rm empty.txt && ln -s src/App.TSX empty.txt && rm gone.txt");
  write("src/App.TSX", "old\nnew\n");

  const json files = json(review()["files"]);
  EXPECT_EQ(files, json::parse(R"([
    {"additions":1,"binary":false,"deletions":0,"path":"bad\\xff\\xfename.txt","status":"added"},
    {"additions":1,"binary":false,"deletions":0,"linkTarget":"src/App.TSX","path":"empty.txt","status":"type-changed"},
    {"additions":0,"binary":false,"deletions":1,"path":"gone.txt","status":"deleted"},
    {"additions":1,"binary":false,"deletions":0,"linkTarget":"/etc/passwd","path":"new-link","status":"added"},
    {"additions":1,"binary":false,"deletions":0,"path":"src/App.TSX","status":"modified"}])"));
}

// Copilot in standard mode is refused its write and still says that the
// file is written: the review of a run that changed nothing says why.
TEST_F(RunReviewCommandTest, ARefusedCallIsListedWithItsAgentsReason) {
  std::ifstream in(testing::fake_agent_script().parent_path() / "copilot" / "denied_tool.jsonl");
  events::RunOutputSplitter splitter;
  splitter.agent = agents::AgentKind::Copilot;
  splitter.pending.assign(std::istreambuf_iterator<char>(in), {});
  ASSERT_FALSE(splitter.pending.empty());
  for (const auto& event : events::normalize_run_output(splitter, run.id, "2026-01-01T00:00:00.000Z")) {
    ASSERT_TRUE(events::append_run_events(db(), event));
  }

  const ordered_json answer = review();
  EXPECT_EQ(keys_of(answer), (std::vector<std::string>{"baseCommit", "branchName", "canApply", "failedTools", "files",
                                                       "runId", "totalAdditions", "totalDeletions", "verification"}));
  EXPECT_EQ(json(answer["failedTools"]),
            json::parse(R"([{"name":"create","reason":"Permission denied because no interactive user response was )"
                        R"(available. Retry in an interactive session so the user can approve it, or try an )"
                        R"(alternative that does not require this permission."}])"));
  EXPECT_TRUE(answer["files"].empty());
  EXPECT_EQ(answer["canApply"], false);
}

TEST_F(RunReviewCommandTest, ARunThatCannotBeReviewedFailsAsAnOperation) {
  execute("UPDATE agent_runs SET cleaned_at = '2026-01-01T00:00:00.000Z' WHERE id = ?", run.id);
  EXPECT_EQ(call("phase_seven_review_agent_run", {{"runId", run.id}}), test::agent_operation_failed);
  EXPECT_EQ(call("phase_seven_review_agent_run", {{"runId", "not-a-run"}}),
            (json{{"code", "INVALID_ARGUMENT"}, {"message", "The agent request is invalid."}}));
}

TEST_F(RunReviewCommandTest, AVerificationOfAnEarlierStateShowsAsStale) {
  store_passed_verification();
  write("node_modules/new.js", "dependency\n");
  write("README.md~", "editor backup\n");
  sandbox.setup(repo, "printf 'README.md~\\n' >> .git/info/exclude");
  EXPECT_EQ(review()["verification"]["status"], "passed");

  write("README.md", "hellO\n");
  const ordered_json verification = review()["verification"];
  EXPECT_EQ(verification["status"], "stale");
  EXPECT_EQ(verification["finishedAt"], "2026-01-01T00:01:00.000Z");
  EXPECT_EQ(check_statuses(verification), (std::vector<std::string>{"stale", "stale", "stale", "not-run"}));
  EXPECT_EQ(keys_of(verification),
            (std::vector<std::string>{"checks", "finishedAt", "fingerprint", "runId", "startedAt", "status"}));
  EXPECT_EQ(keys_of(verification["checks"][0]),
            (std::vector<std::string>{"id", "label", "command", "required", "status", "durationMs", "exitCode",
                                      "finishedAt", "output", "startedAt"}));
  EXPECT_EQ(reload(run).verification->status, KilnmarkCheckStatus::Stale);
  // The worktree still differs, so the next review marks again and changes nothing.
  EXPECT_EQ(review()["verification"], verification);
}

TEST_F(RunReviewCommandTest, ACleanedRunWithAVerificationFailsAsAnOperationAndKeepsIt) {
  store_passed_verification();
  std::filesystem::remove_all(worktree());
  execute("UPDATE agent_runs SET cleaned_at = '2026-01-02T00:00:00.000Z' WHERE id = ?", run.id);
  EXPECT_EQ(call("phase_seven_review_agent_run", {{"runId", run.id}}), test::agent_operation_failed);
  EXPECT_EQ(reload(run).verification->status, KilnmarkCheckStatus::Passed);
}

TEST_F(RunReviewCommandTest, AVerificationStillRunningIsNeverMarkedStale) {
  store_passed_verification();
  execute("UPDATE kilnmark_verifications SET status = 'running'");
  write("README.md", "hellO\n");
  EXPECT_EQ(review()["verification"]["status"], "running");
}

TEST(RunReviewEngineTest, TheStateDecidesWhetherChangesMayBeApplied) {
  RunReviewTarget target;
  target.run_id = "r";
  target.worktree_path = "/nowhere";
  target.state_code = 4;
  target.verification.emplace().fingerprint = "f";
  const auto empty = review_agent_run_changes(target);
  ASSERT_TRUE(empty);
  EXPECT_FALSE(empty->can_apply);
  EXPECT_EQ(empty->verification->fingerprint, "f");
  target.run_id.clear();
  EXPECT_EQ(review_agent_run_changes(target).error().kind, RunReviewErrorKind::empty_run_id);

  AgentRun run;
  run.status = AgentRunStatus::Hibernated;
  EXPECT_EQ(build_agent_run_review_request(run).state_code, 3);
  run.status = AgentRunStatus::Cancelled;
  EXPECT_EQ(build_agent_run_review_request(run).state_code, 6);
}

}  // namespace
}  // namespace brindlemoor::runs
