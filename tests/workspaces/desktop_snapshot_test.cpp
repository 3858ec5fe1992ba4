#include "workspaces/snapshot/desktop_snapshot.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <functional>

#include <fmt/format.h>

#include "fixtures/command_fixture.hpp"
#include "fixtures/fake_agents.hpp"
#include "platform/process_test_support.hpp"
#include "storage/preferences/effective_preferences.hpp"
#include "storage/tables/lifecycle_batch.hpp"
#include "storage/tables/runtime_meta.hpp"
#include "teams/team_run_rows.hpp"
#include "workspace_test_support.hpp"
#include "workspaces/commands.hpp"
#include "workspaces/records/stored_order.hpp"
#include "workspaces/records/stored_workspace.hpp"
#include "workspaces/snapshot/desktop_snapshot_json.hpp"

namespace brindlemoor::workspaces {
namespace {

using nlohmann::json;
using nlohmann::ordered_json;

const std::vector<std::string> answer_keys{"agents",           "checks",     "events",      "preferences",
                                           "projects",         "resources",  "runtime",     "runningWorkspaceIds",
                                           "teamRuns",         "teamBoards", "teams",       "tasks",
                                           "terminalProfiles", "terminals",  "usageLimits", "workspace",
                                           "workspaces"};

std::vector<std::string> keys_of(const ordered_json& object) {
  std::vector<std::string> keys;
  for (const auto& [key, value] : object.items()) keys.push_back(key);
  return keys;
}

std::vector<std::string> ids_of(const SharedWorkspaceSummaries& workspaces) {
  std::vector<std::string> ids;
  for (const auto& w : workspaces) ids.push_back(w.id);
  return ids;
}

class DesktopSnapshotTest : public ::testing::Test {
 protected:
  testing::TempDir dir;
  std::shared_ptr<core::ApplicationState> state = test::open_state(dir);
  storage::DatabaseHandle& db() { return *state->database; }

  DesktopSnapshot snapshot(std::optional<std::string_view> shown = std::nullopt) {
    auto loaded = load_desktop_snapshot(*state, shown);
    EXPECT_TRUE(loaded) << (loaded ? "" : loaded.error().code);
    return loaded ? std::move(*loaded) : DesktopSnapshot{};
  }
};

TEST_F(DesktopSnapshotTest, AnswersAFreshDataFolderWithEveryPartInOrder) {
  testing::CommandFixture fixture;
  fixture.manage(state);
  register_workspaces_commands(fixture.table());
  auto reply = fixture.call("phase_five_snapshot", {{"request", {{"any", "key"}}}});
  ASSERT_TRUE(reply.answer.ok) << reply.answer.json;
  const auto answer = ordered_json::parse(reply.answer.json);
  EXPECT_EQ(keys_of(answer), answer_keys);
  EXPECT_NE(reply.answer.json.find(R"("workspace":null,"workspaces":[]})"), std::string::npos);
  EXPECT_NE(reply.answer.json.find(
                fmt::format(R"("runtime":{{"pid":{},"protocolVersion":71,"state":"connected"}})", ::getpid())),
            std::string::npos)
      << reply.answer.json;
  for (const char* empty : {"checks", "events", "projects", "runningWorkspaceIds", "teamRuns", "teamBoards", "teams",
                            "tasks", "terminals"}) {
    EXPECT_EQ(answer[empty], ordered_json::array()) << empty;
  }
  EXPECT_EQ(answer["agents"].size(), 15U);
  EXPECT_EQ(answer["terminalProfiles"].size(), 19U);
  EXPECT_EQ(answer["usageLimits"]["providers"], ordered_json::array());
  EXPECT_EQ(answer["usageLimits"]["updatedAt"], answer["resources"]["sampledAt"]);
  EXPECT_EQ(answer["resources"]["app"].dump(), R"({"cpuPercent":0.0,"memoryBytes":0,"processCount":1})");
  EXPECT_EQ(json(answer["preferences"]), storage::normalize_runtime_preferences(std::nullopt));

  // Any object will do as the request; other values fail before the body runs.
  EXPECT_FALSE(fixture.call("phase_five_snapshot", {{"request", "x"}}).plain_failure().empty());
}

TEST_F(DesktopSnapshotTest, CarriesTheAgentCatalogueAndTheBuiltInProfilesFoundOnPath) {
  testing::TempDir bin;
  testing::install_fake_agents(bin.path(), {"claude"});
  testing::ScopedEnvironment path("PATH", bin.path().string());
  testing::CommandFixture fixture;
  fixture.manage(state);
  register_workspaces_commands(fixture.table());
  const auto answer = ordered_json::parse(fixture.call("phase_five_snapshot", {{"request", json::object()}}).answer.json);
  ASSERT_EQ(answer["agents"].size(), 15U);
  EXPECT_EQ(answer["agents"][1]["executablePath"], (bin / "claude").string());
  EXPECT_EQ(answer["agents"][0]["availability"], "missing");
  const auto& profiles = answer["terminalProfiles"];
  ASSERT_EQ(profiles.size(), 19U);
  EXPECT_EQ(profiles[2].dump(),
            R"({"id":"git-bash","kind":"git-bash","name":"Git Bash","icon":"git","command":"brindlemoor-git-bash",)"
            R"("args":[],"environment":{},"builtIn":true,"executablePath":null,"availability":"available"})");
  EXPECT_EQ(profiles[9]["id"], "claude");
  EXPECT_EQ(profiles[9]["executablePath"], (bin / "claude").string());
  EXPECT_EQ(profiles[9]["availability"], "available");
  EXPECT_EQ(profiles[4]["availability"], "missing");
}

TEST_F(DesktopSnapshotTest, OrdersWorkspacesByTheStoredOrderAndSurvivesABadOne) {
  for (const char* id : {"a", "b", "c"}) test::insert_workspace(db(), test::StoredRow(id));
  EXPECT_EQ(ids_of(snapshot().workspaces), (std::vector<std::string>{"a", "b", "c"}));

  struct Case {
    const char* stored;
    std::vector<std::string> expected;
  };
  const Case cases[] = {
      {R"(["c","gone","a","c"])", {"c", "a", "b"}},
      {R"(["b"])", {"b", "a", "c"}},
      {"[oops", {"a", "b", "c"}},
      {R"(["c",1])", {"a", "b", "c"}},
      {R"({"c":0})", {"a", "b", "c"}},
  };
  for (const auto& c : cases) {
    ASSERT_TRUE(storage::write_runtime_meta(db(), storage::meta_keys::workspace_order, c.stored));
    EXPECT_EQ(ids_of(snapshot().workspaces), c.expected) << c.stored;
  }
}

// The order's places are kept per stored text: the same text in another data
// folder, and a text that comes back, must still order each folder's own ids.
TEST_F(DesktopSnapshotTest, FollowTheStoredOrderAcrossChangesAndDataFolders) {
  for (const char* id : {"a", "b", "c"}) test::insert_workspace(db(), test::StoredRow(id));
  testing::TempDir other_dir;
  auto other = test::open_state(other_dir);
  for (const char* id : {"c", "d", "b"}) test::insert_workspace(*other->database, test::StoredRow(id));
  const std::string backwards = R"(["d","c","b","a"])";
  for (const auto& text : {backwards, std::string(R"(["b"])"), backwards}) {
    ASSERT_TRUE(storage::write_runtime_meta(db(), storage::meta_keys::workspace_order, text));
    ASSERT_TRUE(storage::write_runtime_meta(*other->database, storage::meta_keys::workspace_order, text));
    const bool all = text == backwards;
    const std::vector<std::string> ours =
        all ? std::vector<std::string>{"c", "b", "a"} : std::vector<std::string>{"b", "a", "c"};
    const std::vector<std::string> theirs =
        all ? std::vector<std::string>{"d", "c", "b"} : std::vector<std::string>{"b", "c", "d"};
    EXPECT_EQ(ids_of(snapshot().workspaces), ours) << text;
    auto others = load_desktop_snapshot(*other, std::nullopt);
    ASSERT_TRUE(others);
    EXPECT_EQ(ids_of(others->workspaces), theirs) << text;
  }
}

// What the list was before only the shown records were read: every visible
// record read, put in the stored order, then cut.
std::vector<WorkspaceRecord> every_record_ordered_then_cut(storage::DatabaseHandle& handle) {
  auto db = storage::lock_database(handle);
  EXPECT_TRUE(db);
  auto rows = db->connection().prepare("SELECT id FROM workspaces WHERE is_visible = 1 ORDER BY rowid ASC");
  EXPECT_TRUE(rows);
  auto ids = rows->texts();
  EXPECT_TRUE(ids);
  auto order = read_stored_order(db->connection(), storage::meta_keys::workspace_order);
  EXPECT_TRUE(order);
  auto records = load_workspace_records(db->connection(), *ids);
  sort_by_stored_order(records, *order, [](const WorkspaceRecord& r) -> std::string_view { return r.id; });
  if (records.size() > visible_workspaces_limit) records.resize(visible_workspaces_limit);
  return records;
}

TEST(DesktopSnapshotWorkspaces, ListTheSameAsReadingEveryRecordForManyDataFolders) {
  struct Folder {
    int workspaces;
    int order_every;  // every n-th workspace is named by the stored order
    int hidden_every;
    int unreadable_every;
  };
  const Folder folders[] = {{0, 1, 0, 0},  {3, 2, 0, 0},   {100, 3, 7, 0},
                            {101, 1, 0, 50}, {250, 4, 9, 11}, {1000, 3, 13, 17}};
  for (const auto& folder : folders) {
    SCOPED_TRACE(folder.workspaces);
    testing::TempDir dir;
    auto state = test::open_state(dir);
    auto& db = *state->database;
    test::run_sql(db, "BEGIN");
    std::vector<std::string> order;
    for (int i = 0; i < folder.workspaces; ++i) {
      const std::string id = fmt::format("w{:04}", (i * 7919) % 10007);
      auto row = test::StoredRow(id).opened_at(fmt::format("2024-05-01T00:{:02}:00.000Z", (i * 31) % 60));
      if (folder.hidden_every && i % folder.hidden_every == 0) row.hidden();
      test::insert_workspace(db, row);
      if (folder.unreadable_every && i % folder.unreadable_every == 0) {
        test::run_sql(db, fmt::format("UPDATE workspaces SET name = x'41' WHERE id = '{}'", id));
      }
      if (i % folder.order_every == 0) order.insert(order.begin() + (i * 13) % (order.size() + 1), id);
    }
    order.insert(order.begin(), "gone");
    if (!order.empty()) order.push_back(order[order.size() / 2]);
    test::run_sql(db, "COMMIT");
    ASSERT_TRUE(storage::write_runtime_meta(db, storage::meta_keys::workspace_order, json(order).dump()));

    const auto expected = every_record_ordered_then_cut(db);
    auto loaded = load_desktop_snapshot(*state, std::nullopt);
    ASSERT_TRUE(loaded);
    ASSERT_EQ(loaded->workspaces.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
      EXPECT_EQ(serialize_workspace_summary(loaded->workspaces[i]),
                serialize_workspace_summary(workspace_summary_from_record(expected[i]).value()));
    }
    const auto latest = last_opened_workspace_id(expected);
    EXPECT_EQ(loaded->workspace ? std::optional(loaded->workspace->id) : std::nullopt, latest);
  }
}

// The sorted visible ids are kept per pair of ids read and stored order: each
// step changes one of the two, or brings back a pair seen before, after more
// pairs than are kept.
TEST_F(DesktopSnapshotTest, OrderTheVisibleIdsAfreshWhenTheIdsOrTheStoredOrderChange) {
  for (const char* id : {"a", "b", "c"}) test::insert_workspace(db(), test::StoredRow(id));
  const auto order = [&](const char* text) {
    ASSERT_TRUE(storage::write_runtime_meta(db(), storage::meta_keys::workspace_order, text));
  };
  const auto sql = [&](const char* text) { test::run_sql(db(), text); };
  const std::vector<std::pair<std::string, std::function<void()>>> steps = {
      {"order c a", [&] { order(R"(["c","a"])"); }},
      {"add d", [&] { test::insert_workspace(db(), test::StoredRow("d")); }},
      {"hide a", [&] { sql("UPDATE workspaces SET is_visible = 0 WHERE id = 'a'"); }},
      {"show a", [&] { sql("UPDATE workspaces SET is_visible = 1 WHERE id = 'a'"); }},
      {"order a d", [&] { order(R"(["a","d"])"); }},
      {"order c a again", [&] { order(R"(["c","a"])"); }},
      {"remove b", [&] { sql("DELETE FROM workspaces WHERE id = 'b'"); }},
      {"b again, now last by row", [&] { test::insert_workspace(db(), test::StoredRow("b")); }},
      {"order names none", [&] { order("[]"); }},
      {"order c a once more", [&] { order(R"(["c","a"])"); }},
  };
  testing::TempDir other_dir;
  auto other = test::open_state(other_dir);
  for (const char* id : {"c", "a", "b"}) test::insert_workspace(*other->database, test::StoredRow(id));
  ASSERT_TRUE(storage::write_runtime_meta(*other->database, storage::meta_keys::workspace_order, R"(["a"])"));
  for (const auto& [name, step] : steps) {
    step();
    std::vector<std::string> expected;
    for (const auto& record : every_record_ordered_then_cut(db())) expected.push_back(record.id);
    EXPECT_EQ(ids_of(snapshot().workspaces), expected) << name;
    // Another data folder read in between.
    auto others = load_desktop_snapshot(*other, std::nullopt);
    ASSERT_TRUE(others);
    EXPECT_EQ(ids_of(others->workspaces), (std::vector<std::string>{"a", "c", "b"})) << name;
  }
}

// The listed workspaces are kept while nothing is committed: each step
// writes through this handle or through another connection, as another
// process would, and the snapshot must list what a full read lists.
TEST_F(DesktopSnapshotTest, ListWhatIsStoredAfterEveryCommitOfAnyConnection) {
  for (const char* id : {"a", "b"}) test::insert_workspace(db(), test::StoredRow(id));
  auto other = storage::Connection::open(db().path());
  ASSERT_TRUE(other);
  const auto sql = [&](const char* text) { test::run_sql(db(), text); };
  const auto other_sql = [&](const char* text) { ASSERT_TRUE((*other)->execute_batch(text)) << text; };
  const std::vector<std::pair<std::string, std::function<void()>>> steps = {
      {"nothing written", [] {}},
      {"rename a", [&] { sql("UPDATE workspaces SET name = 'renamed' WHERE id = 'a'"); }},
      {"another connection renames b", [&] { other_sql("UPDATE workspaces SET name = 'other' WHERE id = 'b'"); }},
      {"another connection adds c",
       [&] {
         other_sql(
             "INSERT INTO workspaces (id,path,name,branch,dirty_files,head_commit,is_git_repository,"
             "terminal_profiles_json,active_tab_id,is_visible,last_opened_at) SELECT 'c','/w/c','C',branch,"
             "dirty_files,head_commit,is_git_repository,terminal_profiles_json,active_tab_id,1,last_opened_at "
             "FROM workspaces WHERE id = 'a'");
       }},
      {"a change rolled back", [&] { sql("BEGIN; UPDATE workspaces SET name = 'lost'; ROLLBACK"); }},
      {"another connection orders c first",
       [&] { other_sql(R"(INSERT OR REPLACE INTO runtime_meta (key, value) VALUES ('workspace_order', '["c"]'))"); }},
      {"another connection hides a", [&] { other_sql("UPDATE workspaces SET is_visible = 0 WHERE id = 'a'"); }},
      {"a write elsewhere", [&] { sql("INSERT INTO runtime_meta (key, value) VALUES ('unrelated', '1')"); }},
      {"b opened later",
       [&] { sql("UPDATE workspaces SET last_opened_at = '2030-01-01T00:00:00.000Z' WHERE id = 'b'"); }},
  };
  for (const auto& [name, step] : steps) {
    step();
    const auto expected = every_record_ordered_then_cut(db());
    for (int twice = 0; twice < 2; ++twice) {
      const auto listed = snapshot();
      ASSERT_EQ(listed.workspaces.size(), expected.size()) << name;
      for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(serialize_workspace_summary(listed.workspaces[i]),
                  serialize_workspace_summary(workspace_summary_from_record(expected[i]).value()))
            << name;
      }
      EXPECT_EQ(listed.workspace ? std::optional(listed.workspace->id) : std::nullopt,
                last_opened_workspace_id(expected))
          << name;
    }
  }
}

// The tasks, with their runs' output, are kept while nothing is committed:
// after each step, through this handle or another connection, the snapshot
// answers what a full read of the tasks answers.
TEST_F(DesktopSnapshotTest, AnswerTheStoredTasksAfterEveryCommitOfAnyConnection) {
  test::insert_workspace(db(), test::StoredRow("w"));
  auto other = storage::Connection::open(db().path());
  ASSERT_TRUE(other);
  const auto sql = [&](const char* text) { test::run_sql(db(), text); };
  const auto other_sql = [&](const char* text) { ASSERT_TRUE((*other)->execute_batch(text)) << text; };
  sql("INSERT INTO tasks (id, workspace_id, prompt, status, created_at, updated_at) VALUES ('t1', 'w', 'Fix', "
      "'completed', '2026-01-01T00:00:00.000Z', '2026-01-01T00:00:00.000Z');"
      "INSERT INTO agent_runs (id, task_id, agent, status, branch_name, worktree_path, base_commit, started_at) "
      "VALUES ('r1', 't1', 'codex', 'completed', 'b', '/w/r1', 'c0', '2026-01-01T00:00:00.000Z')");
  const std::vector<std::pair<std::string, std::function<void()>>> steps = {
      {"nothing written", [] {}},
      {"output added",
       [&] {
         sql("INSERT INTO run_output (id, run_id, sequence, occurred_at, stream, text) VALUES ('o1', 'r1', 1, "
             "'2026-01-01T00:00:01.000Z', 'stdout', 'line \"one\"\n');"
             // by hand, so the run's revision is moved as the stores move it
             "UPDATE agent_runs SET details_revision = details_revision + 1 WHERE id = 'r1'");
       }},
      {"another connection ends the run", [&] { other_sql("UPDATE agent_runs SET status = 'failed' WHERE id = 'r1'"); }},
      {"a change rolled back", [&] { sql("BEGIN; UPDATE tasks SET prompt = 'lost'; ROLLBACK"); }},
      {"another connection adds a task",
       [&] {
         other_sql(
             "INSERT INTO tasks (id, workspace_id, prompt, status, created_at, updated_at) VALUES ('t2', 'w', "
             "'More', 'queued', '2026-01-02T00:00:00.000Z', '2026-01-02T00:00:00.000Z')");
       }},
      {"output removed",
       [&] {
         sql("DELETE FROM run_output WHERE run_id = 'r1';"
             "UPDATE agent_runs SET details_revision = details_revision + 1 WHERE id = 'r1'");
       }},
  };
  for (const auto& [name, step] : steps) {
    step();
    auto stored = storage::load_recent_tasks_batch(db(), storage::EventPayloads::stored_text);
    ASSERT_TRUE(stored) << name;
    const std::string expected = SharedTaskList(std::move(*stored)).text();
    for (int twice = 0; twice < 2; ++twice) {
      const auto text = encode_desktop_snapshot(snapshot());
      EXPECT_EQ(json::parse(text)["tasks"], json::parse(expected)) << name;
      EXPECT_NE(text.find(expected), std::string::npos) << name;
    }
  }
  EXPECT_EQ(snapshot().tasks.size(), 2U);
}

// A terminal tab that loses its last terminal to a retired agent gets a
// fresh focus id each time it is read: such a listing is never kept.
TEST_F(DesktopSnapshotTest, ReadAFreshFocusIdForEveryListingOfARetiredAgentTab) {
  test::insert_workspace(
      db(), test::StoredRow("w").with_tabs(
                R"([{"type":"terminal","activeTerminalId":"t1","id":"tab","layout":"grid","name":"Terminals",)"
                R"("terminals":[{"id":"t1","kind":"gemini","name":"Gemini"}]}])"));
  const auto focus = [&] {
    const auto listed = snapshot();
    EXPECT_EQ(listed.workspaces.size(), 1u);
    return serialize_workspace_summary(listed.workspaces.at(0))["tabs"][0]["activeTerminalId"];
  };
  const auto first = focus();
  EXPECT_NE(first, "t1");
  EXPECT_NE(focus(), first);
}

TEST_F(DesktopSnapshotTest, ShowsTheAskedWorkspaceOrTheOneOpenedLast) {
  test::insert_workspace(db(), test::StoredRow("a").opened_at("2024-05-02T00:00:00.000Z"));
  test::insert_workspace(db(), test::StoredRow("b").opened_at("2024-05-02T00:00:00.000Z"));
  test::insert_workspace(db(), test::StoredRow("c").opened_at("2024-05-01T00:00:00.000Z"));
  test::insert_workspace(db(), test::StoredRow("hidden").hidden().opened_at("2030-01-01T00:00:00.000Z"));
  // Of equal times the later in the list wins.
  EXPECT_EQ(snapshot().workspace->id, "b");
  ASSERT_TRUE(storage::write_runtime_meta(db(), storage::meta_keys::workspace_order, R"(["b","a"])"));
  EXPECT_EQ(snapshot().workspace->id, "a");
  EXPECT_EQ(snapshot("c").workspace->id, "c");
  EXPECT_EQ(snapshot("hidden").workspace->id, "a");
  EXPECT_EQ(snapshot("hidden").workspaces.size(), 3u);
}

TEST_F(DesktopSnapshotTest, AnswersTheBusyRecordWhileAnotherConnectionHoldsTheDatabase) {
  testing::CommandFixture fixture;
  fixture.manage(state);
  register_workspaces_commands(fixture.table());
  test::HeldWriteLock held(db());
  auto reply = fixture.call("phase_five_snapshot", {{"request", json::object()}});
  EXPECT_FALSE(reply.answer.ok);
  EXPECT_EQ(reply.answer.json,
            R"({"code":"STORAGE_BUSY","message":"Persistent workspace storage could not be updated."})");
}

TEST_F(DesktopSnapshotTest, RefusesAStoredWorkspaceThatDoesNotDecode) {
  test::insert_workspace(
      db(), test::StoredRow("w").with_tabs(R"([{"type":"browser","id":"b","name":"n","url":"u","title":"x"}])"));
  auto loaded = load_desktop_snapshot(*state, std::nullopt);
  ASSERT_FALSE(loaded);
  EXPECT_EQ(loaded.error(), (ipc::CommandError{"STORAGE_DATA_INVALID", "Stored workspace data is invalid."}));
}

TEST_F(DesktopSnapshotTest, ListsTheNewestEventsWithTheirPayloadsAsObjects) {
  test::insert_workspace(db(), test::StoredRow("w"));
  std::string sql;
  for (int sequence = 1; sequence <= 121; ++sequence) {
    sql += fmt::format(
        "INSERT INTO events (id,workspace_id,sequence,occurred_at,type,source,summary,payload_json) VALUES "
        "('e{0}',{1},{0},'2024-05-01T00:00:00.000Z','t','s','sum','{2}');",
        sequence, sequence == 121 ? "NULL" : "'w'", sequence == 121 ? "[1]" : R"({"n":1})");
  }
  test::run_sql(db(), sql);
  const auto events = snapshot().events;
  ASSERT_EQ(events.size(), 120u);
  EXPECT_EQ(events.front().dump(),
            R"({"id":"e121","occurredAt":"2024-05-01T00:00:00.000Z","payload":{},"sequence":121,"source":"s",)"
            R"("summary":"sum","type":"t","workspaceId":null})");
  EXPECT_EQ(events.back()["id"], "e2");
  EXPECT_EQ(events.back()["payload"], (json{{"n", 1}}));
}

TEST_F(DesktopSnapshotTest, ReadsTeamsTheirBoardsAndTheirRunsFromTheirTables) {
  test::insert_workspace(db(), test::StoredRow("w"));
  const std::string member =
      R"({"agent":"codex","enabled":true,"id":"m","instructions":"","name":"N","role":"worker",)"
      R"("rolePreset":"custom","sortOrder":0})";
  const std::string policy =
      R"({"autoDispatchValidPlans":true,"maxConcurrentWorkers":1,"maxRevisionRounds":0,"maxWorkItems":3})";
  test::run_sql(
      db(),
      std::string() +
      "INSERT INTO teams (id,workspace_id,name,description,definition_json,created_at,updated_at) VALUES "
      R"(('t2','w','Beta','','{"github":null,"members":[],"policy":)" + policy + R"(}','c','u'),)"
      R"(('t1','w','alpha','d','{"members":[)" + member + R"(],"policy":)" + policy + R"(}','c','u'),)"
      R"(('free',NULL,'Free','','{}','c','u');)"
      "INSERT INTO team_board_items (id,team_id,title,column_name,labels_json,source) VALUES "
      R"(('i1','t1','Fix','in-progress','["bug"]','brindlemoor');)"
      "INSERT INTO team_board_sync (team_id,last_synced_at,error,syncing) VALUES ('t1','2024-05-01',NULL,1);"
      "INSERT INTO team_runs (id,team_id,workspace_id,prompt,status,team_snapshot_json,created_at,updated_at) VALUES "
      "('r1','t1','w','go','planning','" + teams::test::frozen_team_json + "','2024-05-01','2024-05-01'),"
      "('r2','t1','w','again','blocked','" + teams::test::frozen_team_json + "','2024-05-02','2024-05-02');");
  auto loaded = snapshot();
  ASSERT_EQ(loaded.teams.size(), 2u);
  EXPECT_EQ(loaded.teams[0].id, "t1");  // by name, letter case aside
  EXPECT_EQ(loaded.teams[1].id, "t2");
  ASSERT_EQ(loaded.team_boards.size(), 2u);
  EXPECT_TRUE(loaded.team_boards[1].items.empty());
  ASSERT_EQ(loaded.team_runs.size(), 2u);
  EXPECT_EQ(loaded.team_runs[0].id, "r2");

  const auto text = ordered_json::parse(encode_desktop_snapshot(loaded));
  EXPECT_EQ(text["teams"][0].dump(),
            R"({"createdAt":"c","description":"d","github":null,"id":"t1","members":[{"agent":"codex","effort":null,)"
            R"("enabled":true,"id":"m","instructions":"","model":null,"name":"N","pluginIds":[],"providerId":null,)"
            R"("role":"worker","rolePreset":"custom","skillIds":[],"sortOrder":0}],"name":"alpha","policy":)" +
                policy + R"(,"updatedAt":"u","workspaceId":"w"})");
  EXPECT_EQ(text["teamBoards"][0].dump(),
            R"({"error":null,"items":[{"assignee":null,"body":"","column":"in-progress","githubUpdatedAt":null,)"
            R"("id":"i1","issueNumber":null,"labels":["bug"],"pendingSync":false,"repository":null,"runId":null,)"
            R"("source":"brindlemoor","teamId":"t1","title":"Fix","url":null}],"lastSyncedAt":"2024-05-01",)"
            R"("syncing":true,"teamId":"t1"})");
  EXPECT_EQ(keys_of(text["teamRuns"][1]),
            (std::vector<std::string>{"completedAt", "createdAt", "error", "finalSummary", "id",
                                      "integrationBaseCommit", "integrationWorktreePath", "orchestratorMessages",
                                      "orchestratorAgentRunId", "plan", "prompt", "revisionRound", "status", "team",
                                      "teamId", "updatedAt", "workItems", "workspaceId"}));
  EXPECT_EQ(text["teamRuns"][1]["plan"], nullptr);

  test::run_sql(db(), "UPDATE teams SET definition_json = '[]' WHERE id = 't2'");
  EXPECT_EQ(load_desktop_snapshot(*state, std::nullopt).error(),
            (ipc::CommandError{"STORAGE_FAILED", "Persistent workspace storage could not be updated."}));
}

// Both forms walk one list of members; with every list part filled, and a
// listed summary changed after it was read, they still give one document.
TEST_F(DesktopSnapshotTest, GivesTheSameDocumentAsTextAndAsAValueWithEveryPartFilled) {
  test::insert_workspace(db(), test::StoredRow("a").opened_at("2024-05-02T00:00:00.000Z"));
  test::insert_workspace(db(), test::StoredRow("b"));
  const std::string policy =
      R"({"autoDispatchValidPlans":true,"maxConcurrentWorkers":1,"maxRevisionRounds":0,"maxWorkItems":3})";
  const std::string team = R"(('t1','a','alpha','d','{"members":[],"policy":)" + policy + R"(}','c','u'))";
  const std::string run = "VALUES ('r1','t1','a','go','planning','" + teams::test::frozen_team_json + "','c','u')";
  const std::string statements[] = {
      "INSERT INTO projects (id,path,name,repository_path,default_branch,kind,created_at) VALUES "
      "('p','/p','P','/p','main','git','c')",
      "INSERT INTO teams (id,workspace_id,name,description,definition_json,created_at,updated_at) VALUES " + team,
      "INSERT INTO team_board_items (id,team_id,title,column_name,labels_json,source) VALUES "
      R"(('i1','t1','Fix','in-progress','["bug"]','brindlemoor'))",
      "INSERT INTO team_runs (id,team_id,workspace_id,prompt,status,team_snapshot_json,created_at,updated_at) " + run,
      "INSERT INTO tasks (id,workspace_id,prompt,status,created_at,updated_at) VALUES "
      "('t1','a','Fix','completed','c','u')",
      "INSERT INTO agent_runs (id,task_id,agent,status,branch_name,worktree_path,base_commit,started_at) "
      "VALUES ('r1','t1','codex','completed','b','/w/r1','c0','c')",
      "INSERT INTO run_output (id,run_id,sequence,occurred_at,stream,text) VALUES "
      "('o1','r1',1,'c','stdout','line \"one\"\n')",
      "INSERT INTO events (id,workspace_id,sequence,occurred_at,type,source,summary,payload_json) VALUES "
      R"(('e1','a',1,'c','t','s','sum','{"n":1}'))",
  };
  for (const auto& sql : statements) test::run_sql(db(), sql);
  auto loaded = snapshot();
  loaded.workspaces[1].name = "Changed";
  loaded.running_workspace_ids = {"a"};
  loaded.terminals = {json{{"id", "t"}}};
  const std::string text = encode_desktop_snapshot(loaded);
  const auto answer = ordered_json::parse(text);
  EXPECT_EQ(keys_of(answer), answer_keys);
  for (const auto& [key, part] : answer.items()) {
    if (key != "checks") {
      EXPECT_FALSE(part.empty()) << key;
    }
  }
  EXPECT_EQ(answer["workspaces"][1]["name"], "Changed");
  EXPECT_EQ(json::parse(text), serialize_state_snapshot(loaded));
}

TEST(DesktopSnapshotJson, GivesTheSameDocumentAsTextAndAsAValue) {
  runs::AgentRun run;
  run.id = "run";
  run.task_id = "task";
  run.agent = agents::AgentKind::CommandCode;
  run.exit_code = -1;
  run.output = {events::RunOutputChunk{"o", "t", 1, events::RunOutputStream::Stderr, "line\n\x01"}};
  run.verification = runs::KilnmarkVerification{"run", runs::KilnmarkCheckStatus::NotRun, "f", {}, {}, {}};
  runs::AgentTask task;
  task.id = "task";
  task.runs = {run};

  DesktopSnapshot snapshot;
  snapshot.preferences = json::object();
  snapshot.tasks = {task};
  snapshot.running_workspace_ids = {"w"};
  const std::string text = encode_desktop_snapshot(snapshot);
  const json value = serialize_state_snapshot(snapshot);
  EXPECT_EQ(json::parse(text), value);

  EXPECT_NE(text.find(R"("text":"line\n\u0001")"), std::string::npos) << text;
  const auto run_text = ordered_json::parse(text)["tasks"][0]["runs"][0];
  EXPECT_EQ(keys_of(run_text),
            (std::vector<std::string>{"agent",      "appliedAt",  "baseCommit", "branchName",   "cleanedAt",
                                      "exitCode",   "finishedAt", "id",         "effort",       "model",
                                      "providerId", "needsInput", "output",     "pid",          "startedAt",
                                      "status",     "taskId",     "unread",     "verification", "worktreePath"}));
  EXPECT_EQ(run_text["agent"], "command-code");
  EXPECT_EQ(run_text["verification"]["status"], "not-run");
  EXPECT_EQ(ordered_json::parse(text)["tasks"][0]["teamRunId"], nullptr);

  std::vector<std::string> value_keys;
  for (const auto& [key, member] : value.items()) value_keys.push_back(key);
  EXPECT_EQ(value_keys,
            (std::vector<std::string>{"agents", "checks", "events", "preferences", "projects", "resources",
                                      "runningWorkspaceIds", "runtime", "tasks", "teamBoards", "teamRuns", "teams",
                                      "terminalProfiles", "terminals", "usageLimits", "workspace", "workspaces"}));
}

// The text is written part by part; read back and dumped again it must give
// the very same bytes, so nothing is spaced, escaped or numbered otherwise.
TEST(DesktopSnapshotJson, TheTextIsItsOwnCompactDump) {
  WorkspaceSummary workspace;
  workspace.active_tab_id = "tab";
  workspace.id = "w";
  workspace.name = "caf\xC3\xA9 \"q\" \\ \x7F \x1F";
  workspace.path = "/w";
  workspace.tabs = {WorkspaceTab{BrowserTab{"tab", "B", "u", std::nullopt}}};
  workspace.pane_layout = WorkspacePaneLayout{"P", {WorkspacePaneLeaf{"tab", "P", {"tab"}}}};

  DesktopSnapshot snapshot;
  snapshot.agents = {ordered_json{{"id", "codex"}, {"executablePath", nullptr}}};
  snapshot.events = {json{{"b", 1.25}, {"a", -7}}};
  snapshot.preferences = json{{"zoom", 1.1}, {"list", {1, 2}}};
  snapshot.resources = json{{"cpu", 0.0}};
  snapshot.runtime = json{{"pid", 1}};
  snapshot.running_workspace_ids = {"w", "x"};
  snapshot.terminal_profiles = {ordered_json{{"id", "sh"}, {"args", ordered_json::array()}}};
  snapshot.terminals = {json::object()};
  snapshot.usage_limits = json{{"providers", json::array()}};
  snapshot.workspace = workspace;
  snapshot.workspaces = {workspace, workspace};
  const std::string text = encode_desktop_snapshot(snapshot);
  EXPECT_EQ(ordered_json::parse(text).dump(-1, ' ', false, ordered_json::error_handler_t::replace), text);
  EXPECT_EQ(json::parse(text), serialize_state_snapshot(snapshot));
}

TEST(DesktopSnapshotTerminals, LeaveTheGlobalTerminalOutOfTheRunningWorkspaces) {
  EXPECT_EQ(running_workspace_ids({"a", std::string(global_terminal_key), "b"}), (std::vector<std::string>{"a", "b"}));
  const TerminalSessionFacts global{
      "t", "powershell", "P", std::nullopt, TerminalSessionStatus::waiting_input, std::string(global_terminal_key)};
  EXPECT_EQ(terminal_resource_entries({global}).dump(),
            R"([{"id":"t","kind":"powershell","name":"P","pid":null,"status":"waiting-input",)"
            R"("workspaceId":"global-terminal"}])");
}

}  // namespace
}  // namespace brindlemoor::workspaces
