#include "app/startup/program_database.hpp"
#include "storage/tables/team_run_store.hpp"

#include "fixtures/database_text.hpp"
#include "fixtures/temp_dir.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <map>

namespace brindlemoor::storage {
namespace {

using testing::execute;
using testing::text_of;

// The program's start ends what no process drives any more, by the steps
// its subsystems own, in the order that rolls tasks up from their runs.
TEST(ProgramDatabase, RecoversTheWorkThatAnEndedProcessLeftRunning) {
  testing::TempDir dir;
  {
    auto opened = app::open_program_database(dir.path());
    ASSERT_TRUE(opened);
    execute(*opened->database, R"sql(
      INSERT INTO workspaces (id, path, name, branch, head_commit, last_opened_at)
        VALUES ('w', '/w', 'w', 'main', 'abc', 't0');
      INSERT INTO tasks (id, workspace_id, prompt, status, created_at, updated_at) VALUES
        ('lone', 'w', 'p', 'running', 't0', 't0'),
        ('mixed', 'w', 'p', 'running', 't0', 't0'),
        ('cancelled', 'w', 'p', 'queued', 't0', 't0'),
        ('done', 'w', 'p', 'completed', 't0', 't0'),
        ('sleeping', 'w', 'p', 'running', 't0', 't0');
      INSERT INTO agent_runs (id, task_id, agent, status, pid, exit_code, finished_at) VALUES
        ('r-running', 'lone', 'codex', 'running', 42, 1, NULL),
        ('r-completed', 'mixed', 'codex', 'completed', NULL, 0, 't1'),
        ('r-cancelled', 'mixed', 'claude', 'cancelled', NULL, NULL, 't1'),
        ('r-c1', 'cancelled', 'codex', 'cancelled', NULL, NULL, NULL),
        ('r-prep', 'done', 'codex', 'preparing', 7, NULL, 't-kept'),
        ('r-h', 'sleeping', 'codex', 'hibernated', NULL, NULL, NULL);
      INSERT INTO kilnmark_verifications (run_id, status, fingerprint) VALUES ('r-completed', 'running', 'f');
      INSERT INTO team_runs (id, team_id, workspace_id, prompt, status, team_snapshot_json, created_at, updated_at,
                             completed_at)
        VALUES ('tr', 'team', 'w', 'p', 'planning', '{}', 't0', 't0', 't-done');
      INSERT INTO workspace_threads (id, workspace_id, tab_id, provider, title, permission_mode, status,
                                     worktree_path, branch_name, base_commit, created_at, updated_at, archived_at)
        VALUES ('live', 'w', 'tab', 'codex', 'T', 'ask', 'running', '/w', 'b', 'c', 't0', 't0', NULL),
               ('archived', 'w', 'tab', 'codex', 'T', 'ask', 'running', '/w', 'b', 'c', 't0', 't0', 't1');
    )sql");
  }
  auto reopened = app::open_program_database(dir.path());
  ASSERT_TRUE(reopened) << reopened.error().detail;
  auto& db = *reopened->database;

  EXPECT_EQ(text_of(db, "SELECT status || pid || exit_code FROM agent_runs WHERE id = 'r-running'"), "NULL");
  EXPECT_EQ(text_of(db, "SELECT status FROM agent_runs WHERE id = 'r-running'"), "failed");
  EXPECT_EQ(text_of(db, "SELECT unread FROM agent_runs WHERE id = 'r-running'"), "1");
  EXPECT_NE(text_of(db, "SELECT finished_at FROM agent_runs WHERE id = 'r-running'"), "NULL");
  EXPECT_EQ(text_of(db, "SELECT finished_at FROM agent_runs WHERE id = 'r-prep'"), "t-kept");
  EXPECT_EQ(text_of(db, "SELECT status || unread FROM agent_runs WHERE id = 'r-completed'"), "completed0");

  const std::map<std::string, std::string> task_status{{"lone", "failed"},
                                                       {"mixed", "failed"},
                                                       {"cancelled", "cancelled"},
                                                       {"done", "completed"},
                                                       {"sleeping", "hibernated"}};
  for (const auto& [task, status] : task_status) {
    EXPECT_EQ(text_of(db, "SELECT status FROM tasks WHERE id = '" + task + "'"), status) << task;
  }
  EXPECT_EQ(text_of(db, "SELECT updated_at FROM tasks WHERE id = 'done'"), "t0");

  EXPECT_EQ(text_of(db, "SELECT status FROM kilnmark_verifications"), "cancelled");
  EXPECT_EQ(text_of(db, "SELECT status || ' ' || error || ' ' || completed_at FROM team_runs"),
            "failed The application stopped before this team run completed. t-done");
  EXPECT_EQ(text_of(db, "SELECT status FROM workspace_threads WHERE id = 'live'"), "stopped");
  EXPECT_EQ(text_of(db, "SELECT error FROM workspace_threads WHERE id = 'live'"),
            "The previous desktop session ended while this thread was running. Send another message to continue.");
  EXPECT_EQ(text_of(db, "SELECT status FROM workspace_threads WHERE id = 'archived'"), "running");
}

// A killed execution's items end with their run in the start's one
// transaction, the way a failed execution ends them; a run that waits for
// the user keeps its items, and so does one that had ended already. A run
// approved and not begun (every item queued, or none yet) stays executing
// for the start to carry on.
TEST(ProgramDatabase, EndsTheWorkItemsOfAnInterruptedTeamRunWithIt) {
  testing::TempDir dir;
  const std::string items = R"([{"id":"a","status":"completed","finishedAt":"t1","summary":"s"},)"
                            R"({"id":"b","status":"running","finishedAt":null,"startedAt":"t1"},)"
                            R"({"id":"c","status":"queued","finishedAt":null},)"
                            R"({"id":"d","status":"blocked","finishedAt":"t2"}])";
  {
    auto opened = app::open_program_database(dir.path());
    ASSERT_TRUE(opened);
    execute(*opened->database,
            "INSERT INTO workspaces (id, path, name, branch, head_commit, last_opened_at) VALUES "
            "('w', '/w', 'w', 'main', 'abc', 't0');");
    for (const std::string status : {"executing", "integrating", "awaiting-review", "blocked", "failed"}) {
      execute(*opened->database,
              fmt::format("INSERT INTO team_runs (id, team_id, workspace_id, prompt, status, team_snapshot_json, "
                          "work_items_json, created_at, updated_at) VALUES ('{0}', 'team', 'w', 'p', '{0}', '{{}}', "
                          "'{1}', 't0', 't0');",
                          status, items));
    }
    const std::string queued = R"([{"id":"a","status":"queued","finishedAt":null}])";
    execute(*opened->database,
            "INSERT INTO team_runs (id, team_id, workspace_id, prompt, status, team_snapshot_json, work_items_json, "
            "created_at, updated_at) VALUES ('unreadable', 'team', 'w', 'p', 'executing', '{}', '[{', 't0', 't0');");
    for (const auto& [id, approved_items] :
         std::map<std::string, std::string>{{"approved", queued}, {"approved-empty", "[]"}}) {
      execute(*opened->database,
              fmt::format("INSERT INTO team_runs (id, team_id, workspace_id, prompt, status, team_snapshot_json, "
                          "work_items_json, created_at, updated_at) VALUES ('{0}', 'team', 'w', 'p', 'executing', "
                          "'{{}}', '{1}', '{0}', 't0');",
                          id, approved_items));
    }
  }
  auto reopened = app::open_program_database(dir.path());
  ASSERT_TRUE(reopened) << reopened.error().detail;
  auto& db = *reopened->database;
  const std::string ended_at = text_of(db, "SELECT completed_at FROM team_runs WHERE id = 'executing'");
  ASSERT_NE(ended_at, "NULL");
  const std::string ended = fmt::format(R"([{{"id":"a","status":"completed","finishedAt":"t1","summary":"s"}},)"
                                        R"({{"id":"b","status":"failed","finishedAt":"{0}","startedAt":"t1"}},)"
                                        R"({{"id":"c","status":"cancelled","finishedAt":"{0}"}},)"
                                        R"({{"id":"d","status":"blocked","finishedAt":"t2"}}])",
                                        ended_at);
  const std::map<std::string, std::string> stored{
      {"executing", ended}, {"integrating", ended}, {"awaiting-review", items}, {"blocked", items}, {"failed", items}};
  for (const auto& [run, work_items] : stored) {
    EXPECT_EQ(text_of(db, "SELECT work_items_json FROM team_runs WHERE id = '" + run + "'"), work_items) << run;
  }
  EXPECT_EQ(text_of(db, "SELECT status FROM team_runs WHERE id = 'integrating'"), "failed");
  EXPECT_EQ(text_of(db, "SELECT status FROM team_runs WHERE id = 'awaiting-review'"), "awaiting-review");
  EXPECT_EQ(text_of(db, "SELECT status || ' ' || work_items_json FROM team_runs WHERE id = 'approved'"),
            R"(executing [{"id":"a","status":"queued","finishedAt":null}])");
  EXPECT_EQ(text_of(db, "SELECT status || ' ' || coalesce(error, '-') FROM team_runs WHERE id = 'approved-empty'"),
            "executing -");
  EXPECT_EQ(text_of(db, "SELECT status || ' ' || work_items_json FROM team_runs WHERE id = 'unreadable'"), "failed [{");
  auto locked = lock_database(db);
  EXPECT_EQ(team_run_store::approved_not_begun_ids(locked->connection()),
            (std::vector<std::string>{"approved", "approved-empty"}));
}

}  // namespace
}  // namespace brindlemoor::storage
