#include "companion_services/companion_view_services.hpp"

#include "companion_desktop_phone.hpp"
#include "fixtures/eventually.hpp"
#include "platform/process_test_support.hpp"
#include "runs/store/stored_runs.hpp"
#include "storage/tables/lifecycle_batch.hpp"
#include "support/random/uuid.hpp"
#include "team_commands/team_plan_support.hpp"
#include "team_commands/team_run_rows_support.hpp"
#include "threads/store/thread_store.hpp"

#include <gtest/gtest.h>

#include "storage/tables/lifecycle_batch.hpp"

#include <fmt/format.h>

namespace brindlemoor::companion_services::test {
namespace {

using nlohmann::json;

std::string error_body(std::string_view text) {
  return R"({"error":")" + std::string(text) + R"(","protocolVersion":1})";
}

// Names a phone must never be given, in any letter case.
void expect_no_paths_or_secrets(const json& answer) {
  std::vector<std::string> names;
  collect_member_names(answer, names);
  for (auto name : names) {
    std::ranges::transform(name, name.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    for (const char* removed : {"path", "worktreepath", "url", "token"}) EXPECT_NE(name, removed) << answer.dump();
  }
}

class CompanionViewServicesTest : public CompanionDesktopTest {
 protected:
  // The workspace "w" with its terminal tab (terminal "t1"), live and running.
  void add_workspace() {
    workspaces::test::insert_workspace(db(), workspaces::test::StoredRow("w"));
    terminals->live.written = {
        {{"id", "t1"}, {"workspaceId", "w"}, {"kind", "powershell"}, {"name", "PowerShell 1"}, {"status", "running"}}};
    terminals->live.running_workspace_ids = {"w"};
  }

  // A task of "w" created at `created_at` with one codex run of `status`.
  std::string add_task(const std::string& id, const std::string& prompt, const std::string& run_status,
                       const std::string& created_at = "2025-01-01T00:00:00.000Z") {
    workspaces::test::run_statement(
        db(), "INSERT INTO tasks (id,workspace_id,prompt,status,created_at,updated_at) VALUES (?,'w',?,'running',?,?)",
        id, prompt, created_at, created_at);
    workspaces::test::run_statement(
        db(), "INSERT INTO agent_runs (id,task_id,agent,status,worktree_path,branch_name) VALUES (?,?,'codex',?,?,'b')",
        "run-" + id, id, run_status, "/data/worktrees/" + id);
    return "run-" + id;
  }

  void add_thread(const std::string& id, const std::string& updated_at) {
    threads::WorkspaceThread thread;
    thread.id = id;
    thread.workspace_id = "w";
    thread.tab_id = "tab";
    thread.title = "Fix the build";
    thread.worktree_path = "/data/worktrees/w/" + id;
    thread.branch_name = "brindlemoor/thread";
    thread.base_commit = "0123456789abcdef0123456789abcdef01234567";
    thread.created_at = updated_at;
    thread.updated_at = updated_at;
    ASSERT_TRUE(threads::insert_workspace_thread(db(), thread));
  }
};

TEST_F(CompanionViewServicesTest, AnEmptyDesktopAnswersEmptyLists) {
  brindlemoor::testing::ScopedEnvironment name("COMPUTERNAME", "");
  auto answer = get("/api/snapshot");
  ASSERT_EQ(answer.status, 200) << answer.body;
  EXPECT_TRUE(answer.value["generatedAt"].is_string());
  answer.value.erase("generatedAt");
  EXPECT_EQ(answer.value, json::parse(R"({"desktopName":"","protocolVersion":1,
    "summary":{"activeRuns":0,"needsInput":0,"runningWorkspaces":0},
    "swarm":{"boards":[],"runs":[],"teams":[]},"tasks":[],"threads":[],"workspaces":[]})"));
}

TEST_F(CompanionViewServicesTest, TheSnapshotProjectsWhatTheDesktopStores) {
  add_workspace();
  for (int i = 0; i < 60; ++i)
    add_task(fmt::format("task-{:02}", i), "Please fix the login form and then deploy it", "running",
             fmt::format("2025-01-01T00:00:{:02}.000Z", i));
  const auto team = team_commands::test::planning_team();
  team_commands::test::stored_team_run(db(), team, teams::TeamRunStatus::AwaitingReview);
  sql(R"(INSERT INTO teams (id,workspace_id,name,description,definition_json,created_at,updated_at) VALUES
         ('team-1','w','Alpha','Builds.','{"github":null,"members":[],"policy":{"autoDispatchValidPlans":true,
          "maxConcurrentWorkers":2,"maxRevisionRounds":1,"maxWorkItems":5}}','c','u');
       INSERT INTO team_board_items (id,team_id,title,body,url,column_name,labels_json,source) VALUES
         ('i1','team-1','Fix','Line one' || char(13, 10) || 'Line two','https://example.invalid/1','ready',
          '["bug","ui"]','github');)");
  add_thread("00000000-0000-4000-8000-000000000001", "2025-03-01T00:00:00.000Z");
  add_thread("00000000-0000-4000-8000-000000000002", "2025-03-02T00:00:00.000Z");

  const auto answer = get("/api/snapshot");
  ASSERT_EQ(answer.status, 200) << answer.body;
  const auto& snapshot = answer.value;
  EXPECT_EQ(snapshot["summary"], json::parse(R"({"activeRuns":61,"needsInput":1,"runningWorkspaces":1})"));
  ASSERT_EQ(snapshot["tasks"].size(), 50U);
  EXPECT_EQ(snapshot["tasks"][0]["id"], "task-59");
  EXPECT_EQ(snapshot["tasks"][0]["title"], "Fix the login form");
  EXPECT_EQ(snapshot["tasks"][0]["workspaceName"], "Workspace w");
  EXPECT_EQ(snapshot["workspaces"], json::parse(R"([{"branch":"main","dirtyFiles":0,"id":"w","isGitRepository":true,
    "name":"Workspace w","running":true,"terminals":[{"id":"t1","kind":"powershell","name":"PowerShell 1",
    "status":"running","tabId":"tab","tabName":"Terminals","workspaceId":"w"}]}])"));
  EXPECT_EQ(snapshot["swarm"]["boards"][0]["items"][0]["body"], "Line one\nLine two");
  EXPECT_EQ(snapshot["swarm"]["boards"][0]["items"][0]["labels"], json::array({"bug", "ui"}));
  EXPECT_EQ(snapshot["swarm"]["teams"][0]["workspaceName"], "Workspace w");
  EXPECT_EQ(snapshot["swarm"]["runs"][0]["teamName"], "Alpha");
  ASSERT_EQ(snapshot["threads"].size(), 2U);
  EXPECT_EQ(snapshot["threads"][0]["id"], "00000000-0000-4000-8000-000000000002");
  EXPECT_EQ(snapshot["threads"][0]["workspaceName"], "Workspace w");
  expect_no_paths_or_secrets(snapshot);
}

TEST_F(CompanionViewServicesTest, ThreadsAreTheFiftyNewestOfAWorkspaceAndAnUnreadableOneFailsTheSnapshot) {
  add_workspace();
  for (int i = 1; i <= 60; ++i)
    add_thread(fmt::format("00000000-0000-4000-8000-{:012}", i), fmt::format("2025-03-01T00:{:02}:00.000Z", i));
  auto answer = get("/api/snapshot");
  ASSERT_EQ(answer.status, 200) << answer.body.substr(0, 300);
  ASSERT_EQ(answer.value["threads"].size(), 50U);
  EXPECT_EQ(answer.value["threads"][0]["id"], "00000000-0000-4000-8000-000000000060");
  EXPECT_EQ(answer.value["threads"][49]["id"], "00000000-0000-4000-8000-000000000011");

  sql("UPDATE workspace_threads SET status = 'bogus' WHERE id = '00000000-0000-4000-8000-000000000001'");
  answer = get("/api/snapshot");
  EXPECT_EQ(answer.status, 500);
  EXPECT_EQ(answer.body, error_body("Workspace threads are unavailable."));
}

TEST_F(CompanionViewServicesTest, TaskDetailShowsOutputTailsChecksAndTheWorkItemsInstructions) {
  add_workspace();
  const auto team = team_commands::test::planning_team();
  auto item = team_commands::test::plan_item("a");
  teams::TeamRunUpdate update;
  update.status = teams::TeamRunStatus::Executing;
  update.plan = std::optional(team_commands::test::plan_of({item}));
  const auto team_run = team_commands::test::stored_team_run(db(), team, update);
  const auto long_run = add_task("long", "You are a worker in the Brindlemoor team \"Alpha\".", "running");
  teams::TeamWorkItemSummary work;
  work.id = "a";
  work.title = "API";
  work.instructions = "Write the handlers.";
  work.agent_run_id = long_run;
  teams::TeamRunUpdate dispatched;
  dispatched.work_items = std::vector{work};
  ASSERT_TRUE(teams::update_team_run_record(db(), team_run, dispatched));
  workspaces::test::run_statement(db(),
                                  "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 400) "
                                  "INSERT INTO run_output (id,run_id,sequence,occurred_at,stream,text) "
                                  "SELECT 'o' || i, ?, i, 't', 'stdout', printf('%010d', i) FROM n",
                                  long_run);
  const auto big_run = add_task("big", "Tidy up", "completed", "2025-01-02T00:00:00.000Z");
  workspaces::test::run_statement(db(),
                                  "INSERT INTO run_output (id,run_id,sequence,occurred_at,stream,text) VALUES "
                                  "('b1',?1,1,'t','stdout','small'),('b2',?1,2,'t','stderr',?2)",
                                  big_run, std::string(100'000, 'x'));
  workspaces::test::run_statement(
      db(),
      "INSERT INTO kilnmark_verifications (run_id,status,fingerprint) VALUES (?1,'failed','f');"
      "",
      big_run);
  workspaces::test::run_statement(
      db(),
      "INSERT INTO kilnmark_check_results (run_id,check_id,label,command,required,status,"
      "exit_code,duration_ms,output) VALUES (?,'test','Tests','make test',1,'failed',2,40,?)",
      big_run, "\x1b[31m" + std::string(5'000, 'a') + std::string(65'000, 'z'));

  auto answer = get("/api/tasks/long");
  ASSERT_EQ(answer.status, 200) << answer.body.substr(0, 300);
  EXPECT_EQ(answer.value["prompt"], "Write the handlers.");
  EXPECT_EQ(answer.value["title"], "API");
  EXPECT_EQ(answer.value["teamName"], "Alpha");
  const auto& output = answer.value["runs"][0]["output"];
  ASSERT_EQ(output.size(), 250U);
  EXPECT_EQ(output.front()["text"], "0000000151");
  EXPECT_EQ(output.back()["text"], "0000000400");
  EXPECT_EQ(answer.value["runs"][0]["verification"], nullptr);
  expect_no_paths_or_secrets(answer.value);

  answer = get("/api/tasks/big");
  ASSERT_EQ(answer.status, 200) << answer.body.substr(0, 300);
  const auto& run = answer.value["runs"][0];
  ASSERT_EQ(run["output"].size(), 1U);
  EXPECT_EQ(run["output"][0]["id"], "b2");
  // The detail's tail is taken from the snapshot, which carries a run's
  // newest output within its budget.
  EXPECT_EQ(run["output"][0]["text"], std::string(storage::run_output_bytes_shown, 'x'));
  const auto& check = run["verification"]["checks"][0];
  EXPECT_EQ(check["output"], std::string(536, 'a') + std::string(65'000, 'z'));
  EXPECT_EQ(check["exitCode"], 2);
  EXPECT_EQ(check["required"], true);
  EXPECT_EQ(run["verification"]["status"], "failed");

  answer = get("/api/tasks/nope");
  EXPECT_EQ(answer.status, 500);
  EXPECT_EQ(answer.body, error_body("The companion task was not found."));
}

TEST_F(CompanionViewServicesTest, ThreadViewAnswersTheThreadStoresView) {
  add_workspace();
  const std::string id = "00000000-0000-4000-8000-000000000007";
  add_thread(id, "2025-03-01T00:00:00.000Z");
  auto answer = get("/api/threads/" + id);
  ASSERT_EQ(answer.status, 200) << answer.body;
  EXPECT_EQ(answer.value["thread"]["id"], id);
  EXPECT_EQ(answer.value["thread"]["workspaceName"], "Workspace w");
  EXPECT_EQ(answer.value["events"], json::array());
  expect_no_paths_or_secrets(answer.value);
  answer = get("/api/threads/not-a-uuid");
  EXPECT_EQ(answer.status, 500);
  EXPECT_EQ(answer.body, error_body("The workspace thread request is invalid."));
}

TEST_F(CompanionViewServicesTest, TeamRunViewAndRefusedPlanActions) {
  add_workspace();
  const auto team = team_commands::test::planning_team();
  auto item = team_commands::test::plan_item("a");
  item.file_hints = {"C:\\repo\\src\\main.rs"};
  teams::TeamRunUpdate update;
  update.status = teams::TeamRunStatus::Completed;
  update.plan = std::optional(team_commands::test::plan_of({item}));
  const auto planned = team_commands::test::stored_team_run(db(), team, update);
  const auto planless = team_commands::test::stored_team_run(db(), team, teams::TeamRunStatus::Planning);

  auto answer = get("/api/swarm/runs/" + planned);
  ASSERT_EQ(answer.status, 200) << answer.body;
  EXPECT_EQ(answer.value["plan"]["items"][0]["fileHints"], json::array({"src/main.rs"}));
  EXPECT_EQ(answer.value["plan"]["summary"], "The plan.");
  EXPECT_EQ(answer.value["revisionRound"], 0);
  EXPECT_EQ(answer.value["members"].size(), 4U);
  EXPECT_EQ(answer.value["status"], "completed");
  expect_no_paths_or_secrets(answer.value);
  EXPECT_EQ(get("/api/swarm/runs/" + planless).value["plan"], nullptr);

  answer = get("/api/swarm/runs/" + support::new_uuid_text());
  EXPECT_EQ(answer.status, 500);
  EXPECT_EQ(answer.body, error_body("The companion team run was not found."));

  answer = send("POST", "/api/swarm/runs/" + planned + "/approve", "");
  EXPECT_EQ(answer.status, 409);
  EXPECT_EQ(answer.body, error_body("The team plan could not be approved."));
  answer = send("POST", "/api/swarm/runs/" + planned + "/revise", R"({"message":"Split the API item."})");
  EXPECT_EQ(answer.status, 409);
  EXPECT_EQ(answer.body, error_body("The team plan could not be revised."));
  answer = send("POST", "/api/swarm/runs/" + planned + "/revise", R"({"message":"   "})");
  EXPECT_EQ(answer.status, 400);
  EXPECT_EQ(answer.body, error_body("Plan feedback must contain between 1 and 20000 safe characters."));
  EXPECT_EQ(get("/api/swarm/runs/" + planned).value["status"], "completed");
}

TEST_F(CompanionViewServicesTest, ARevisedPlanGoesBackToPlanningInTheNextRound) {
  add_workspace();
  teams::TeamRunUpdate update;
  update.status = teams::TeamRunStatus::AwaitingApproval;
  update.plan = std::optional(team_commands::test::plan_of({team_commands::test::plan_item("a")}));
  const auto run = team_commands::test::stored_team_run(db(), team_commands::test::planning_team(), update);
  EXPECT_EQ(get("/api/swarm/runs/" + run).value["needsApproval"], true);

  // Feedback this short gives the planner nothing to work with: its planning
  // thread fails the run without starting an agent.
  const auto answer = send("POST", "/api/swarm/runs/" + run + "/revise", R"({"message":"  ok  "})");
  EXPECT_EQ(answer.status, 200) << answer.body;
  // The planning thread may have failed the run before the answer was read.
  const auto status = answer.value["status"].get<std::string>();
  EXPECT_TRUE(status == "planning" || status == "failed") << status;
  EXPECT_EQ(answer.value["revisionRound"], 1);
  EXPECT_EQ(answer.value["needsApproval"], false);
  EXPECT_TRUE(brindlemoor::testing::eventually([&] { return state->running_team_runs->size() == 0; }));
}

TEST_F(CompanionViewServicesTest, ARevisionIsAnsweredAsTakenHoweverManyNewerRunsTheDesktopLists) {
  add_workspace();
  teams::TeamRunUpdate update;
  update.status = teams::TeamRunStatus::AwaitingApproval;
  update.plan = std::optional(team_commands::test::plan_of({team_commands::test::plan_item("a")}));
  const auto run = team_commands::test::stored_team_run(db(), team_commands::test::planning_team(), update);
  workspaces::test::run_statement(db(), "UPDATE team_runs SET created_at = '2020-01-01T00:00:00.000Z' WHERE id = ?",
                                  run);
  // More newer runs than the desktop snapshot lists.
  for (int i = 0; i < 201; ++i)
    team_commands::test::stored_team_run(db(), team_commands::test::planning_team(), teams::TeamRunStatus::Completed);

  const auto answer = send("POST", "/api/swarm/runs/" + run + "/revise", R"({"message":"  ok  "})");
  EXPECT_EQ(answer.status, 200) << answer.body;
  EXPECT_EQ(answer.value["id"], run);
  EXPECT_EQ(answer.value["revisionRound"], 1);
  EXPECT_TRUE(brindlemoor::testing::eventually([&] { return state->running_team_runs->size() == 0; }));
}

}  // namespace
}  // namespace brindlemoor::companion_services::test
