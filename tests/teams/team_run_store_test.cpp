#include "teams/stored_team_runs.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "fixtures/temp_dir.hpp"
#include "storage/opening/open_database.hpp"
#include "support/random/uuid.hpp"
#include "team_run_rows.hpp"

namespace brindlemoor::teams {
namespace {

using nlohmann::json;
using storage::StorageErrorKind;

const std::string run_id = "5e0b8a4c-1f2d-4e3b-8a9c-0d1e2f3a4b5c";

const std::string work_item =
    R"({"assigneeMemberId":"m","completionCriteria":["done"],"dependsOn":[],"fileHints":["a.txt"],"id":"i1",)"
    R"("instructions":"Do it.","priority":"high","status":"running","title":"Item","userReviewCriteria":[]})";
const std::string message = R"({"createdAt":"c","delivery":"queued","id":"x","message":"Hi","status":"queued"})";

class TeamRunStoreTest : public ::testing::Test {
 protected:
  TeamRunStoreTest() {
    execute(
        "INSERT INTO workspaces (id, path, name, branch, head_commit, last_opened_at) "
        "VALUES ('w', '/w', 'w', 'main', 'abc', 't')");
    execute(
        "INSERT INTO team_runs (id, team_id, workspace_id, prompt, status, team_snapshot_json, plan_json, "
        "work_items_json, orchestrator_messages_json, created_at, updated_at) "
        "VALUES (?, 't', 'w', 'Go', 'awaiting-review', ?, NULL, ?, ?, '2024-05-01T00:00:00.000Z', "
        "'2024-05-01T00:00:00.000Z')",
        run_id, test::frozen_team_json, "[" + work_item + "]", "[" + message + "]");
  }

  template <class... Args>
  void execute(std::string_view sql, const Args&... args) {
    auto db = storage::lock_database(*database);
    ASSERT_TRUE(db);
    auto done = db->connection().execute(sql, args...);
    ASSERT_TRUE(done) << sql << ": " << done.error().detail;
  }
  std::optional<std::string> column(std::string_view name) {
    auto db = storage::lock_database(*database);
    auto row = db->connection().prepare("SELECT " + std::string(name) + " FROM team_runs WHERE id = ?");
    EXPECT_TRUE(row && row->bind_all(run_id) && row->step().value_or(false));
    return row->optional_text(0).value_or(std::optional<std::string>("<not text>"));
  }
  TeamRunSummary load() {
    auto run = load_team_run_record(*database, run_id);
    EXPECT_TRUE(run && *run) << (run ? "no run" : run.error().detail);
    return run && *run ? **run : TeamRunSummary{};
  }
  TeamRunSummary update(const TeamRunUpdate& change) {
    auto run = update_team_run_record(*database, run_id, change);
    EXPECT_TRUE(run && *run) << (run ? "no run" : run.error().detail);
    return run && *run ? **run : TeamRunSummary{};
  }

  testing::TempDir dir;
  std::shared_ptr<storage::DatabaseHandle> database = storage::open_database(dir.path())->database;
};

std::vector<std::string> keys_of(const nlohmann::ordered_json& object) {
  std::vector<std::string> keys;
  for (const auto& [key, value] : object.items()) keys.push_back(key);
  return keys;
}

TEST_F(TeamRunStoreTest, AStoredRunIsWrittenWithItsKeysInDeclaredOrder) {
  const auto written = serialize_team_run_summary(load());
  EXPECT_EQ(keys_of(written),
            (std::vector<std::string>{"completedAt", "createdAt", "error", "finalSummary", "id",
                                      "integrationBaseCommit", "integrationWorktreePath", "orchestratorMessages",
                                      "orchestratorAgentRunId", "plan", "prompt", "revisionRound", "status", "team",
                                      "teamId", "updatedAt", "workItems", "workspaceId"}));
  EXPECT_EQ(written["plan"], nullptr);
  EXPECT_EQ(written["status"], "awaiting-review");
  EXPECT_EQ(written["team"]["github"], nullptr);
  EXPECT_EQ(written["workItems"].dump(),
            R"([{"assigneeMemberId":"m","agentRunId":null,"completionCriteria":["done"],"dependsOn":[],)"
            R"("fileHints":["a.txt"],"id":"i1","instructions":"Do it.","finishedAt":null,"startedAt":null,)"
            R"("status":"running","summary":null,"title":"Item","userReviewCriteria":[]}])");
  EXPECT_EQ(written["orchestratorMessages"].dump(),
            R"([{"createdAt":"c","deliveredAt":null,"delivery":"queued","error":null,"id":"x","message":"Hi",)"
            R"("status":"queued"}])");
  EXPECT_FALSE(load_team_run_record(*database, "5E0B8A4C-1F2D-4E3B-8A9C-0D1E2F3A4B5C").value());
}

TEST_F(TeamRunStoreTest, ARunWithAColumnThatDoesNotReadDoesNotLoad) {
  const struct {
    const char* column;
    std::string text;
  } broken[] = {
      {"status", "Planning"},
      {"status", "queued"},
      {"plan_json", "null"},
      {"plan_json", R"({"items":[],"summary":"s"} x)"},
      {"plan_json", R"({"items":[{"id":"i"}],"summary":"s"})"},
      {"work_items_json", R"([{"assigneeMemberId":"m","completionCriteria":[],"dependsOn":[],"fileHints":[],)"
                          R"("id":"i","instructions":"","title":"t","userReviewCriteria":[]}])"},
      {"work_items_json", "[" + work_item.substr(0, work_item.size() - 1) + R"(,"id":"again"}])"},
      {"work_items_json", R"([{"dependsOn":null}])"},
      {"orchestrator_messages_json", R"([{"createdAt":"c","delivery":"queued","id":"x","message":"Hi",)"
                                     R"("status":"Delivered"}])"},
      {"orchestrator_messages_json", R"([{"createdAt":"c","delivery":{"queued":null},"id":"x","message":"Hi",)"
                                     R"("status":"queued"}])"},
      {"team_snapshot_json", R"({"id":"t"})"},
  };
  for (const auto& b : broken) {
    execute("SAVEPOINT broken");
    execute("UPDATE team_runs SET " + std::string(b.column) + " = ?", b.text);
    const auto run = load_team_run_record(*database, run_id);
    ASSERT_FALSE(run) << b.column << " " << b.text;
    EXPECT_EQ(run.error().kind, StorageErrorKind::DataInvalid) << b.column << " " << b.text;
    execute("ROLLBACK TO broken");
    execute("RELEASE broken");
  }
  execute("UPDATE team_runs SET revision_round = 'one'");
  EXPECT_EQ(load_team_run_record(*database, run_id).error().kind, StorageErrorKind::Sqlite);
}

TEST_F(TeamRunStoreTest, AFailedReadNamesTheFirstColumnThatDoesNotRead) {
  const struct {
    std::string assignments;
    std::string detail_start;
  } broken[] = {
      {"status = 'Planning'", "unlisted team run status: Planning"},
      {"plan_json = 'null'", "plan_json: "},
      {"team_snapshot_json = '{}'", "team_snapshot_json: "},
      {"work_items_json = '{}', team_snapshot_json = '{}'", "team_snapshot_json: "},
      {"work_items_json = '{}', orchestrator_messages_json = '{}'", "orchestrator_messages_json: "},
  };
  for (const auto& b : broken) {
    execute("SAVEPOINT broken");
    execute("UPDATE team_runs SET " + b.assignments);
    const auto run = load_team_run_record(*database, run_id);
    ASSERT_FALSE(run) << b.assignments;
    EXPECT_TRUE(run.error().detail.starts_with(b.detail_start)) << b.assignments << ": " << run.error().detail;
    execute("ROLLBACK TO broken");
    execute("RELEASE broken");
  }
}

TEST_F(TeamRunStoreTest, AnUpdateKeepsClearsOrSetsEachColumn) {
  TeamRunUpdate completed;
  completed.status = TeamRunStatus::Completed;
  const TeamRunSummary done = update(completed);
  EXPECT_EQ(done.status, TeamRunStatus::Completed);
  EXPECT_FALSE(done.completed_at);
  EXPECT_NE(done.updated_at, "2024-05-01T00:00:00.000Z");
  EXPECT_EQ(column("completed_at"), std::nullopt);
  // Every JSON column is written again from its records.
  EXPECT_EQ(column("work_items_json")->find("priority"), std::string::npos);
  EXPECT_NE(column("work_items_json")->find(R"("agentRunId":null)"), std::string::npos);
  EXPECT_EQ(column("orchestrator_messages_json")->find("targetMemberId"), std::string::npos);

  TeamRunUpdate empty_error;
  empty_error.error = std::optional<std::string>("");
  empty_error.plan = std::optional<TeamPlan>(TeamPlan{{}, "Plan"});
  EXPECT_EQ(update(empty_error).error, "");
  EXPECT_EQ(column("error"), "");
  EXPECT_EQ(column("plan_json"), R"({"items":[],"summary":"Plan"})");

  TeamRunUpdate cleared;
  cleared.plan = std::optional<TeamPlan>();
  cleared.error = std::optional<std::string>();
  EXPECT_FALSE(update(cleared).plan);
  EXPECT_EQ(column("plan_json"), std::nullopt);
  EXPECT_EQ(column("error"), std::nullopt);
  EXPECT_FALSE(update(TeamRunUpdate{}).plan);
  EXPECT_EQ(column("plan_json"), std::nullopt);
  EXPECT_EQ(column("status"), "completed");

  const auto before = column("updated_at");
  const auto unknown = update_team_run_record(*database, "1e0b8a4c-1f2d-4e3b-8a9c-0d1e2f3a4b5c", completed);
  ASSERT_TRUE(unknown);
  EXPECT_FALSE(*unknown);
  EXPECT_EQ(column("updated_at"), before);
}

TEST_F(TeamRunStoreTest, TwoUpdatesAtOnceLeaveBothChanges) {
  for (int round = 0; round < 20; ++round) {
    TeamRunUpdate summary;
    summary.final_summary = std::optional<std::string>("Summary " + std::to_string(round));
    TeamRunUpdate status;
    status.status = round % 2 == 0 ? TeamRunStatus::Blocked : TeamRunStatus::Executing;
    std::thread first([&] { EXPECT_TRUE(update_team_run_record(*database, run_id, summary)); });
    std::thread second([&] { EXPECT_TRUE(update_team_run_record(*database, run_id, status)); });
    first.join();
    second.join();
    const TeamRunSummary run = load();
    EXPECT_EQ(run.final_summary, *summary.final_summary);
    EXPECT_EQ(run.status, *status.status);
  }
}

TEST(TeamRunStatusTexts, TheStatusIsOneTextForColumnsAndValues) {
  EXPECT_EQ(team_run_status_as_str(TeamRunStatus::ReadyToApply), R"("ready-to-apply")");
  EXPECT_EQ(team_run_status_name(TeamRunStatus::AwaitingApproval), json("awaiting-approval"));
  const auto correlation = team_run_event_correlation("r", "w");
  EXPECT_EQ(correlation.team_run_id, "r");
  EXPECT_EQ(correlation.workspace_id, "w");
  EXPECT_FALSE(correlation.run_id || correlation.task_id || correlation.work_item_id);
}

}  // namespace
}  // namespace brindlemoor::teams

namespace brindlemoor::teams {
namespace {

TEST_F(TeamRunStoreTest, ANewRunIsStoredPlanningWithItsTeamFrozen) {
  auto team = read_team_snapshot_json(test::frozen_team_json);
  ASSERT_TRUE(team);
  auto run = insert_team_run(*database, "  Build it.\n", *team, "w");
  ASSERT_TRUE(run) << run.error().detail;
  EXPECT_TRUE(support::is_uuid_v4(run->id));
  EXPECT_EQ(run->id.size(), 36U);
  EXPECT_EQ(run->prompt, "Build it.");
  EXPECT_EQ(run->status, TeamRunStatus::Planning);
  EXPECT_EQ(run->team, *team);
  EXPECT_EQ(run->team_id, "t");
  EXPECT_EQ(run->workspace_id, "w");
  EXPECT_EQ(run->plan, std::nullopt);
  EXPECT_TRUE(run->work_items.empty() && run->orchestrator_messages.empty());
  EXPECT_EQ(run->revision_round, 0);
  EXPECT_EQ(run->created_at, run->updated_at);
  EXPECT_EQ(run->completed_at, std::nullopt);
  const auto loaded = load_team_run_record(*database, run->id);
  ASSERT_TRUE(loaded && *loaded);
  EXPECT_EQ(**loaded, *run);

  auto db = storage::lock_database(*database);
  auto row = db->connection().prepare("SELECT team_snapshot_json FROM team_runs WHERE id = ?");
  ASSERT_TRUE(row && row->bind_all(run->id) && row->step().value_or(false));
  EXPECT_EQ(row->text(0), serialize_team_summary(*team).dump());
}

TEST_F(TeamRunStoreTest, ARunOfAnUnknownWorkspaceIsNotStored) {
  auto team = read_team_snapshot_json(test::frozen_team_json);
  ASSERT_TRUE(team);
  EXPECT_FALSE(insert_team_run(*database, "Build it.", *team, "nowhere"));
}

}  // namespace
}  // namespace brindlemoor::teams
