#include "storage/migrations/schema.hpp"

#include "storage/engine/database.hpp"

#include "fixtures/temp_dir.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace brindlemoor::storage {
namespace {

// A fresh database with foreign keys on, as every connection of the
// application has them, and the schema applied once.
class Schema : public ::testing::Test {
 protected:
  void SetUp() override {
    auto opened = Connection::open(dir / "schema.sqlite");
    ASSERT_TRUE(opened);
    db = std::move(*opened);
    ASSERT_TRUE(db->execute_batch("PRAGMA foreign_keys = ON;"));
    auto applied = db->execute_batch(schema_text());
    ASSERT_TRUE(applied) << applied.error().detail;
  }

  void run(std::string_view sql) {
    auto done = db->execute_batch(sql);
    ASSERT_TRUE(done) << sql << ": " << done.error().detail;
  }

  // The first column of every row, NULL as nullopt.
  std::vector<std::optional<std::string>> column(std::string_view sql) {
    std::vector<std::optional<std::string>> values;
    auto rows = db->prepare(sql);
    EXPECT_TRUE(rows) << sql;
    if (!rows) return values;
    while (true) {
      auto more = rows->step();
      EXPECT_TRUE(more) << sql;
      if (!more || !*more) break;
      auto value = rows->optional_text(0);
      EXPECT_TRUE(value) << sql;
      values.push_back(value.value_or(std::nullopt));
    }
    return values;
  }

  std::int64_t count(std::string_view sql) {
    auto rows = db->prepare(sql);
    EXPECT_TRUE(rows && rows->step().value_or(false)) << sql;
    return rows ? rows->int64(0).value_or(-1) : -1;
  }

  // The schema as SQLite stores it, without root pages (a rebuilt index may
  // move), in a fixed order.
  std::vector<std::optional<std::string>> catalogue() {
    return column(
        "SELECT type || ' ' || name || ' ' || tbl_name || ' ' || coalesce(sql, '') FROM sqlite_master ORDER BY name");
  }

  testing::TempDir dir;
  std::unique_ptr<Connection> db;
};

// Rows every constraint test builds on: a workspace, a task with a run, a team
// and a routine.
constexpr std::string_view base_rows = R"sql(
INSERT INTO workspaces (id, path, name, branch, head_commit, last_opened_at)
  VALUES ('w1', '/w1', 'one', 'main', 'abc', '2024-01-01T00:00:00Z'),
         ('w2', '/w2', 'two', 'main', 'abc', '2024-01-01T00:00:00Z');
INSERT INTO tasks (id, workspace_id, prompt, status, created_at, updated_at)
  VALUES ('t1', 'w1', 'do it', 'running', '2024-01-01T00:00:00Z', '2024-01-01T00:00:00Z');
INSERT INTO agent_runs (id, task_id, agent, status) VALUES ('r1', 't1', 'agent', 'running');
INSERT INTO teams (id, workspace_id, name, definition_json, created_at, updated_at)
  VALUES ('team1', 'w1', 'team', '{}', '2024-01-01T00:00:00Z', '2024-01-01T00:00:00Z');
INSERT INTO routines (id, name, prompt, workspace_id, agent, schedule_kind, schedule_value, timezone,
                      created_at, updated_at)
  VALUES ('rt1', 'nightly', 'check', 'w1', 'agent', 'cron', '0 3 * * *', 'UTC',
          '2024-01-01T00:00:00Z', '2024-01-01T00:00:00Z');
)sql";

std::string routine_run(std::string_view id, std::string_view status, std::string_view created_at) {
  return "INSERT INTO routine_runs (id, routine_id, scheduled_at, status, trigger_reason, created_at) VALUES ('" +
         std::string(id) + "', 'rt1', '" + std::string(created_at) + "', '" + std::string(status) + "', 'schedule', '" +
         std::string(created_at) + "');";
}

TEST_F(Schema, CreatesEveryTableInItsOrderAndChangesNothingWhenRunAgain) {
  const std::vector<std::optional<std::string>> tables = {"projects",
                                                          "workspaces",
                                                          "events",
                                                          "tasks",
                                                          "snapshot_task_texts",
                                                          "agent_runs",
                                                          "run_output",
                                                          "agent_run_events",
                                                          "teams",
                                                          "team_runs",
                                                          "team_board_items",
                                                          "team_board_sync",
                                                          "team_github_outbox",
                                                          "team_github_comments",
                                                          "team_github_milestones",
                                                          "kilnmark_verifications",
                                                          "kilnmark_check_results",
                                                          "terminal_transcripts",
                                                          "workspace_threads",
                                                          "workspace_thread_folders",
                                                          "workspace_thread_events",
                                                          "workspace_thread_apply_operations",
                                                          "workspace_file_comment_threads",
                                                          "workspace_file_comment_messages",
                                                          "workspace_index_files",
                                                          "workspace_index_symbols",
                                                          "workspace_index_imports",
                                                          "runtime_meta",
                                                          "plugin_connections",
                                                          "skills",
                                                          "skill_versions",
                                                          "capability_bindings",
                                                          "capability_selections",
                                                          "routines",
                                                          "routine_runs"};
  EXPECT_EQ(column("SELECT name FROM sqlite_master WHERE type = 'table' ORDER BY rowid"), tables);
  // Indexes SQLite makes for UNIQUE and composite keys carry no SQL text.
  EXPECT_EQ(count("SELECT count(*) FROM sqlite_master WHERE type = 'index' AND sql IS NOT NULL"), 24);

  run(base_rows);
  run(routine_run("old", "completed", "2024-01-01T00:00:00Z"));
  run(routine_run("live", "running", "2024-01-02T00:00:00Z"));
  const auto before = catalogue();
  run(schema_text());
  EXPECT_EQ(catalogue(), before);
  EXPECT_EQ(column("SELECT id FROM routine_runs ORDER BY id"),
            (std::vector<std::optional<std::string>>{"live", "old"}));
  EXPECT_EQ(count("SELECT count(*) FROM workspaces"), 2);
}

TEST_F(Schema, GivesColumnsTheirDefaultsAndLeavesProjectIdToTheMigration) {
  struct Case {
    std::string_view table;
    std::string_view column;
    std::optional<std::string> default_value;
    bool not_null;
  };
  const Case cases[] = {
      {"projects", "default_branch", "'main'", true},
      {"projects", "kind", "'git'", true},
      {"workspaces", "terminal_profiles_json", "'[]'", true},
      {"workspaces", "repository_path", std::nullopt, false},
      {"events", "payload_json", "'{}'", true},
      {"agent_runs", "base_commit", "''", true},
      {"team_board_items", "source", "'github'", true},
      {"terminal_transcripts", "has_user_input", "0", true},
      {"workspace_thread_apply_operations", "status", "'applied'", true},
      {"plugin_connections", "health", "'disconnected'", true},
      {"routines", "catchup_policy", "'coalesce'", true},
  };
  for (const auto& c : cases) {
    const std::string table(c.table);
    EXPECT_EQ(column("SELECT dflt_value FROM pragma_table_info('" + table + "') WHERE name = '" +
                     std::string(c.column) + "'"),
              std::vector<std::optional<std::string>>{c.default_value})
        << c.table << "." << c.column;
    EXPECT_EQ(count("SELECT count(*) FROM pragma_table_info('" + table + "') WHERE name = '" + std::string(c.column) +
                    "' AND \"notnull\" = " + (c.not_null ? "1" : "0")),
              1)
        << c.table << "." << c.column;
  }

  run("INSERT INTO projects (id, path, name, repository_path, created_at) VALUES ('p', '/p', 'p', '/p', 'now')");
  EXPECT_EQ(column("SELECT default_branch || ' ' || kind FROM projects"),
            std::vector<std::optional<std::string>>{"main git"});
  // The migration appends project_id after the last column listed here.
  EXPECT_EQ(column("SELECT name FROM pragma_table_info('workspaces') ORDER BY cid DESC LIMIT 1"),
            std::vector<std::optional<std::string>>{"last_opened_at"});
}

TEST_F(Schema, DeletesCascadeOrClearReferencesAsEachForeignKeySays) {
  run(base_rows);
  run(R"sql(
INSERT INTO events (id, workspace_id, sequence, occurred_at, type, source, summary)
  VALUES ('e1', 'w2', 1, 'now', 'opened', 'user', 'opened');
INSERT INTO run_output (id, run_id, sequence, occurred_at, stream, text) VALUES ('o1', 'r1', 1, 'now', 'stdout', 'hi');
INSERT INTO agent_run_events (id, run_id, sequence, occurred_at, kind) VALUES ('ae1', 'r1', 1, 'now', 'runtime');
INSERT INTO kilnmark_verifications (run_id, status, fingerprint) VALUES ('r1', 'running', 'f');
INSERT INTO kilnmark_check_results (run_id, check_id, label, command, required, status)
  VALUES ('r1', 'c1', 'build', 'make', 1, 'running');
INSERT INTO team_runs (id, team_id, workspace_id, prompt, status, team_snapshot_json, created_at, updated_at)
  VALUES ('tr1', 'team1', 'w2', 'go', 'planning', '{}', 'now', 'now');
INSERT INTO team_board_items (id, team_id, title, column_name) VALUES ('b1', 'team1', 'issue', 'todo');
INSERT INTO team_board_sync (team_id) VALUES ('team1');
INSERT INTO team_github_outbox (id, team_id, kind, payload_json, created_at, updated_at)
  VALUES ('x1', 'team1', 'comment', '{}', 'now', 'now');
INSERT INTO workspace_index_files (workspace_id, relative_path, revision, size, parser_version, status, updated_at)
  VALUES ('w1', 'a.cpp', 'r', 1, '1', 'indexed', 'now');
INSERT INTO workspace_index_symbols (workspace_id, relative_path, symbol_id, name, kind, start_line, start_column,
                                     end_line, end_column)
  VALUES ('w1', 'a.cpp', 1, 'main', 'function', 1, 1, 2, 1);
)sql");

  run("DELETE FROM tasks WHERE id = 't1'");
  for (const auto* table :
       {"agent_runs", "run_output", "agent_run_events", "kilnmark_verifications", "kilnmark_check_results"}) {
    EXPECT_EQ(count(std::string("SELECT count(*) FROM ") + table), 0) << table;
  }

  run("DELETE FROM teams WHERE id = 'team1'");
  for (const auto* table : {"team_board_items", "team_board_sync", "team_github_outbox"}) {
    EXPECT_EQ(count(std::string("SELECT count(*) FROM ") + table), 0) << table;
  }
  EXPECT_EQ(count("SELECT count(*) FROM team_runs"), 1) << "team_id of a team run is not a foreign key";

  run("DELETE FROM workspace_index_files WHERE relative_path = 'a.cpp'");
  EXPECT_EQ(count("SELECT count(*) FROM workspace_index_symbols"), 0);

  // The event log outlives its workspace; the workspace's team runs do not.
  run("DELETE FROM workspaces WHERE id = 'w2'");
  EXPECT_EQ(column("SELECT workspace_id FROM events WHERE id = 'e1'"),
            std::vector<std::optional<std::string>>{std::nullopt});
  EXPECT_EQ(count("SELECT count(*) FROM team_runs"), 0);
}

TEST_F(Schema, RefusesRowsThatBreakAUniqueOrCheckRule) {
  run(base_rows);
  run(R"sql(
INSERT INTO run_output (id, run_id, sequence, occurred_at, stream, text) VALUES ('o1', 'r1', 1, 'now', 'stdout', '');
INSERT INTO workspace_thread_folders (id, workspace_id, name, created_at, updated_at)
  VALUES ('f1', 'w1', 'Ideas', 'now', 'now');
INSERT INTO workspace_file_comment_threads (id, workspace_id, relative_path, status, anchor_state, confidence,
                                            anchor_json, created_at, updated_at)
  VALUES ('c1', 'w1', 'a.cpp', 'open', 'active', 'exact', '{}', 'now', 'now');
)sql");
  run(routine_run("live", "running", "2024-01-02T00:00:00Z"));

  struct Case {
    std::string_view what;
    std::string statement;
    bool accepted;
  };
  const Case cases[] = {
      {"output chunk with a taken sequence",
       "INSERT INTO run_output (id, run_id, sequence, occurred_at, stream, text) VALUES ('o2', 'r1', 1, 'now', 'x', "
       "'')",
       false},
      {"folder name differing only in case",
       "INSERT INTO workspace_thread_folders (id, workspace_id, name, created_at, updated_at) "
       "VALUES ('f2', 'w1', 'ideas', 'now', 'now')",
       false},
      {"same folder name in another workspace",
       "INSERT INTO workspace_thread_folders (id, workspace_id, name, created_at, updated_at) "
       "VALUES ('f3', 'w2', 'ideas', 'now', 'now')",
       true},
      {"comment thread status outside its set", "UPDATE workspace_file_comment_threads SET status = 'closed'", false},
      {"comment author outside its set",
       "INSERT INTO workspace_file_comment_messages (id, thread_id, sequence, author, body, created_at) "
       "VALUES ('m1', 'c1', 0, 'bot', 'hi', 'now')",
       false},
      {"negative comment sequence",
       "INSERT INTO workspace_file_comment_messages (id, thread_id, sequence, author, body, created_at) "
       "VALUES ('m2', 'c1', -1, 'user', 'hi', 'now')",
       false},
      {"second in-flight routine run", routine_run("second", "needs-review", "2024-01-03T00:00:00Z"), false},
      {"finished routine run beside an in-flight one", routine_run("done", "failed", "2024-01-03T00:00:00Z"), true},
      {"finished run moved back into flight", "UPDATE routine_runs SET status = 'starting' WHERE id = 'done'", false},
      {"workspace whose path is taken",
       "INSERT INTO workspaces (id, path, name, branch, head_commit, last_opened_at) "
       "VALUES ('w3', '/w1', 'three', 'main', 'abc', 'now')",
       false},
  };
  for (const auto& c : cases) {
    auto result = db->execute_batch(c.statement);
    EXPECT_EQ(result.has_value(), c.accepted) << c.what;
    if (!result) {
      EXPECT_EQ(result.error().sqlite_code & 0xff, SQLITE_CONSTRAINT) << c.what;
    }
  }
}

// A stored row of a run's output or events, or of a thread's events, is
// written with the one index on its (run or thread, sequence) and nothing
// else: no trigger rewrites the run's row, no second index holds the same
// columns (the stores move a run's revision once a batch instead).
TEST_F(Schema, WritesARowOfOutputOrEventsWithOneIndexAndNoTrigger) {
  struct Table {
    std::string_view name;
    std::string_view owner_and_sequence;
  };
  for (const auto& table : {Table{"run_output", "run_id,sequence"}, Table{"agent_run_events", "run_id,sequence"},
                            Table{"workspace_thread_events", "thread_id,sequence"}}) {
    EXPECT_EQ(count(fmt::format("SELECT count(*) FROM pragma_index_list('{}') AS listed WHERE (SELECT "
                                "group_concat(name, ',') FROM (SELECT name FROM pragma_index_info(listed.name) "
                                "ORDER BY seqno)) = '{}'",
                                table.name, table.owner_and_sequence)),
              1)
        << table.name;
    EXPECT_EQ(
        count(fmt::format("SELECT count(*) FROM sqlite_master WHERE type = 'trigger' AND tbl_name = '{}'", table.name)),
        0)
        << table.name;
  }
}

TEST_F(Schema, KeepsOnlyTheNewestInFlightRunOfEachRoutineWhenRunAgain) {
  run(base_rows);
  run("INSERT INTO routines (id, name, prompt, workspace_id, agent, schedule_kind, schedule_value, timezone, "
      "created_at, updated_at) SELECT 'rt2', name, prompt, workspace_id, agent, schedule_kind, schedule_value, "
      "timezone, created_at, updated_at FROM routines WHERE id = 'rt1'");
  // A database written without the index, or by two processes at once.
  run("DROP INDEX routine_runs_active_routine_idx");
  run(routine_run("older", "running", "2024-01-01T00:00:00Z"));
  run(routine_run("newer", "starting", "2024-01-02T00:00:00Z"));
  run(routine_run("finished", "completed", "2024-01-03T00:00:00Z"));
  run(routine_run("tie-first", "running", "2024-01-05T00:00:00Z") +
      routine_run("tie-last", "needs-review", "2024-01-05T00:00:00Z"));
  run("UPDATE routine_runs SET routine_id = 'rt2' WHERE id LIKE 'tie-%'");

  run(schema_text());

  EXPECT_EQ(column("SELECT id FROM routine_runs ORDER BY id"),
            (std::vector<std::optional<std::string>>{"finished", "newer", "tie-last"}));
  EXPECT_EQ(count("SELECT count(*) FROM sqlite_master WHERE name = 'routine_runs_active_routine_idx'"), 1);
}

}  // namespace
}  // namespace brindlemoor::storage
