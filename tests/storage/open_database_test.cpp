#include "storage/migrations/migrations.hpp"
#include "storage/migrations/schema.hpp"
#include "storage/opening/open_database.hpp"
#include "storage/tables/agent_run_store.hpp"
#include "storage/tables/runtime_meta.hpp"

#include "fixtures/database_text.hpp"
#include "fixtures/temp_dir.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <array>
#include <fstream>
#include <map>

namespace brindlemoor::storage {
namespace {

namespace fs = std::filesystem;

using testing::execute;
using testing::text_of;

bool has_column(DatabaseHandle& handle, std::string_view table, std::string_view column) {
  return text_of(handle, "SELECT count(*) FROM pragma_table_info('" + std::string(table) + "') WHERE name = '" +
                             std::string(column) + "'") == "1";
}

TEST(OpenDatabase, CreatesANewInstallationWithoutACopy) {
  testing::TempDir dir;
  const auto folder = dir / "a/b/data";
  auto opened = open_database(folder);
  ASSERT_TRUE(opened) << opened.error().detail;
  EXPECT_TRUE(fs::exists(folder / "brindlemoor.sqlite"));
  EXPECT_FALSE(fs::exists(folder / "brindlemoor.pre-project-migration.sqlite"));
  EXPECT_FALSE(opened->background_runner_enabled);
  EXPECT_EQ(opened->database->path(), folder / "brindlemoor.sqlite");
  EXPECT_TRUE(has_column(*opened->database, "workspaces", "project_id"));
  EXPECT_EQ(text_of(*opened->database, "PRAGMA journal_mode"), "wal");
  EXPECT_EQ(text_of(*opened->database, "PRAGMA foreign_keys"), "1");
}

TEST(OpenDatabase, FailsWhenTheFolderCannotBeMade) {
  testing::TempDir dir;
  std::ofstream(dir / "file") << "x";
  auto opened = open_database(dir / "file/data");
  ASSERT_FALSE(opened);
  EXPECT_EQ(format_storage_error(opened.error()), "storage directory could not be prepared");
}

TEST(OpenDatabase, MigratesAgainWithoutChangingAnything) {
  testing::TempDir dir;
  {
    auto first = open_database(dir.path());
    ASSERT_TRUE(first);
    execute(*first->database,
            "INSERT INTO workspaces (id, path, name, branch, head_commit, last_opened_at) VALUES "
            "('w', '/w', 'w', 'main', 'abc', '2026-01-01T00:00:00.000Z')");
  }
  auto second = open_database(dir.path());
  ASSERT_TRUE(second);
  const std::string schema = text_of(*second->database, "SELECT group_concat(sql, ';') FROM sqlite_master");
  const std::string tabs = text_of(*second->database, "SELECT terminal_profiles_json FROM workspaces");
  {
    auto db = lock_database(*second->database);
    ASSERT_TRUE(apply_database_migrations(db->connection()));
    auto added = ensure_column(db->connection(), "projects", "kind", "TEXT NOT NULL DEFAULT 'git'");
    ASSERT_TRUE(added);
    EXPECT_FALSE(*added);
  }
  EXPECT_EQ(text_of(*second->database, "SELECT group_concat(sql, ';') FROM sqlite_master"), schema);
  EXPECT_EQ(text_of(*second->database, "SELECT terminal_profiles_json FROM workspaces"), tabs);
}

// A start on a database that a closed program left writes nothing: asking
// again for the vacuum mode it has wrote and synced its first page. The
// close folded the log into the file, so no start reads it back.
TEST(OpenDatabase, OpensADatabaseItMadeWithoutWritingIt) {
  testing::TempDir dir;
  const auto log = dir / "brindlemoor.sqlite-wal";
  ASSERT_TRUE(open_database(dir.path()));
  EXPECT_FALSE(fs::exists(log));
  auto again = open_database(dir.path());
  ASSERT_TRUE(again);
  EXPECT_EQ(text_of(*again->database, "PRAGMA auto_vacuum"), "2");
  EXPECT_EQ(fs::exists(log) ? fs::file_size(log) : 0, 0U);
}

// The index is kept when it has its shape: dropping and creating it changed
// the schema, which made every start write and sync the database.
TEST(OpenDatabase, RebuildsTheInFlightRunIndexOnlyWhenMissingOrOfAnotherShape) {
  testing::TempDir dir;
  auto opened = open_database(dir.path());
  ASSERT_TRUE(opened);
  auto& handle = *opened->database;
  const std::string index_sql = "SELECT sql FROM sqlite_master WHERE name = 'routine_runs_active_routine_idx'";
  EXPECT_EQ(text_of(handle, index_sql), active_run_index_text());

  struct Case {
    std::string_view what;
    std::string_view change;  // made before the migration runs again
    bool rebuilt;
  };
  const Case cases[] = {
      {"index as it was left", "", false},
      {"index missing", "DROP INDEX routine_runs_active_routine_idx", true},
      {"index of another shape",
       "DROP INDEX routine_runs_active_routine_idx; CREATE INDEX routine_runs_active_routine_idx ON routine_runs "
       "(routine_id)",
       true},
  };
  for (const auto& c : cases) {
    if (!c.change.empty()) execute(handle, c.change);
    const std::string version = text_of(handle, "PRAGMA schema_version");
    {
      auto db = lock_database(handle);
      ASSERT_TRUE(apply_database_migrations(db->connection())) << c.what;
    }
    EXPECT_EQ(text_of(handle, "PRAGMA schema_version") != version, c.rebuilt) << c.what;
    EXPECT_EQ(text_of(handle, index_sql), active_run_index_text()) << c.what;
  }
}

// A data folder written by a build that kept no revision of a run's output
// and events: its runs read as before and move from then on.
TEST(OpenDatabase, GivesTheRunsOfAnOlderDatabaseARevisionThatMovesWithTheirOutput) {
  testing::TempDir dir;
  {
    auto first = open_database(dir.path());
    ASSERT_TRUE(first);
    execute(*first->database,
            "INSERT INTO workspaces (id, path, name, branch, head_commit, last_opened_at) VALUES "
            "('w', '/w', 'w', 'main', 'abc', 'now');"
            "INSERT INTO tasks (id, workspace_id, prompt, status, created_at, updated_at) "
            "VALUES ('t', 'w', 'p', 'running', 'now', 'now');"
            "INSERT INTO agent_runs (id, task_id, agent, status) VALUES ('r', 't', 'codex', 'running');"
            "INSERT INTO run_output (id, run_id, sequence, occurred_at, stream, text) "
            "VALUES ('o1', 'r', 1, 'now', 'stdout', 'kept');");
    execute(*first->database, "ALTER TABLE agent_runs DROP COLUMN details_revision;");
  }
  auto opened = open_database(dir.path());
  ASSERT_TRUE(opened) << opened.error().detail;
  auto& handle = *opened->database;
  EXPECT_EQ(text_of(handle,
                    "SELECT details_revision || ' ' || text FROM agent_runs JOIN run_output "
                    "ON run_output.run_id = agent_runs.id"),
            "0 kept");
  {
    auto db = lock_database(handle);
    ASSERT_TRUE(agent_run_store::move_details_revision(db->connection(), "r"));
  }
  EXPECT_EQ(text_of(handle, "SELECT details_revision FROM agent_runs"), "1");
}

// A data folder written by a build whose triggers rewrote a run's row with
// every row of its output and events, and which kept a second index on the
// columns of the events tables' UNIQUE ones: both go, the rows and the
// UNIQUE indexes stay, and a row stored by hand leaves its run's row alone.
TEST(OpenDatabase, DropsThePerRowTriggersAndTheSecondEventIndexesOfAnOlderDatabase) {
  testing::TempDir dir;
  const std::string objects =
      "SELECT group_concat(name, ' ') FROM (SELECT name FROM sqlite_master WHERE tbl_name IN ('run_output', "
      "'agent_run_events', 'workspace_thread_events') AND type IN ('index', 'trigger') ORDER BY name)";
  std::string before;
  {
    auto first = open_database(dir.path());
    ASSERT_TRUE(first);
    std::string older =
        "CREATE INDEX agent_run_events_run_sequence_idx ON agent_run_events (run_id, sequence ASC);"
        "CREATE INDEX workspace_thread_events_thread_sequence_idx ON workspace_thread_events (thread_id, "
        "sequence ASC);";
    struct Trigger {
      const char* name;
      const char* change;
      const char* row;
    };
    for (const auto* table : {"run_output", "agent_run_events"}) {
      for (const auto& trigger : {Trigger{"inserted", "INSERT", "NEW"}, Trigger{"deleted", "DELETE", "OLD"},
                                  Trigger{"updated", "UPDATE", "NEW"}}) {
        older += fmt::format(
            "CREATE TRIGGER {0}_{1} AFTER {2} ON {0} BEGIN UPDATE agent_runs SET details_revision = "
            "details_revision + 1 WHERE id = {3}.run_id; END;",
            table, trigger.name, trigger.change, trigger.row);
      }
    }
    before = text_of(*first->database, objects);
    execute(*first->database,
            older +
                "INSERT INTO workspaces (id, path, name, branch, head_commit, last_opened_at) VALUES "
                "('w', '/w', 'w', 'main', 'abc', 'now');"
                "INSERT INTO tasks (id, workspace_id, prompt, status, created_at, updated_at) "
                "VALUES ('t', 'w', 'p', 'running', 'now', 'now');"
                "INSERT INTO agent_runs (id, task_id, agent, status) VALUES ('r', 't', 'codex', 'running');"
                "INSERT INTO agent_run_events (id, run_id, sequence, occurred_at, kind) "
                "VALUES ('e1', 'r', 1, 'now', 'runtime');");
    ASSERT_EQ(text_of(*first->database, "SELECT count(*) FROM sqlite_master WHERE type = 'trigger' AND tbl_name "
                                        "IN ('run_output', 'agent_run_events')"),
              "6");
    ASSERT_EQ(text_of(*first->database, "SELECT details_revision FROM agent_runs"), "1");
  }
  auto opened = open_database(dir.path());
  ASSERT_TRUE(opened) << opened.error().detail;
  auto& handle = *opened->database;
  EXPECT_EQ(text_of(handle, objects), before);
  EXPECT_EQ(text_of(handle, "SELECT count(*) FROM sqlite_master WHERE type = 'trigger' AND tbl_name IN "
                            "('run_output', 'agent_run_events')"),
            "0");
  EXPECT_EQ(text_of(handle, "SELECT count(*) FROM agent_run_events WHERE run_id = 'r' AND sequence = 1"), "1");
  execute(handle,
          "INSERT INTO agent_run_events (id, run_id, sequence, occurred_at, kind) VALUES ('e2', 'r', 2, 'now', "
          "'runtime'); DELETE FROM agent_run_events WHERE sequence = 1;");
  EXPECT_EQ(text_of(handle, "SELECT details_revision FROM agent_runs"), "1");
}

TEST(OpenDatabase, StripsTheExtendedLengthPrefixFromEveryStoredPath) {
  testing::TempDir dir;
  {
    auto first = open_database(dir.path());
    ASSERT_TRUE(first);
    execute(*first->database,
            R"(INSERT INTO projects (id, path, name, repository_path, created_at) VALUES )"
            R"(('p1', '\\?\UNC\srv\share\p', 'p1', '\\?\C:\p', 't0'), ('p2', 'C:\q', 'p2', '\\?\UNC\s\q', 't0');)"
            R"(INSERT INTO workspaces (id, path, name, branch, head_commit, last_opened_at, repository_path) VALUES )"
            R"(('w1', '\\?\D:\w', 'w1', 'main', 'abc', 't0', 'D:\w'), )"
            R"(('w2', '\\?\UNC\?\x', 'w2', 'main', 'abc', 't0', NULL), )"
            R"(('w3', '\\srv\w', 'w3', 'main', 'abc', 't0', '\\?\UNC\srv\r');)");
  }
  auto second = open_database(dir.path());
  ASSERT_TRUE(second);
  EXPECT_EQ(text_of(*second->database,
                    "SELECT group_concat(id || '=' || path || '|' || repository_path, ' ') FROM "
                    "(SELECT * FROM projects ORDER BY id)"),
            R"(p1=\\srv\share\p|C:\p p2=C:\q|\\s\q)");
  EXPECT_EQ(text_of(*second->database,
                    "SELECT group_concat(id || '=' || path || '|' || "
                    "coalesce(repository_path, 'NULL'), ' ') FROM (SELECT * FROM workspaces ORDER BY "
                    "id)"),
            R"(w1=D:\w|D:\w w2=x|NULL w3=\\srv\w|\\srv\r)");
}

// Recovery steps for the test below: each notes the time it was given in
// the runtime meta, the second after what the first noted.
StorageResult<std::int64_t> note_first(Connection& connection, std::string_view now) {
  if (auto written = write_runtime_meta(connection, "recovery-first", now); !written) {
    return std::unexpected(written.error());
  }
  return 1;
}

StorageResult<std::int64_t> note_second(Connection& connection, std::string_view now) {
  auto first = read_runtime_meta(connection, "recovery-first");
  if (!first) return std::unexpected(first.error());
  auto written = write_runtime_meta(connection, "recovery-second", first->value_or("none") + " " + std::string(now));
  if (!written) return std::unexpected(written.error());
  return 1;
}

StorageResult<std::int64_t> refuse(Connection&, std::string_view) {
  return std::unexpected(StorageError::invalid_input());
}

// The steps handed in run in their order at one time, in one transaction: a
// later one sees what an earlier one left, and one that fails takes every
// step's change back and fails the opening.
TEST(OpenDatabase, RunsTheRecoveryStepsHandedInInTheirOrderAllOrNone) {
  testing::TempDir dir;
  {
    constexpr std::array<RecoveryStep, 2> steps{note_first, note_second};
    auto opened = open_database(dir.path(), steps);
    ASSERT_TRUE(opened) << opened.error().detail;
    const auto first = read_runtime_meta(*opened->database, "recovery-first");
    ASSERT_TRUE(first && *first);
    EXPECT_EQ(read_runtime_meta(*opened->database, "recovery-second").value(), **first + " " + **first);
    execute(*opened->database, "DELETE FROM runtime_meta WHERE key LIKE 'recovery-%'");
  }
  constexpr std::array<RecoveryStep, 3> failing{note_first, note_second, refuse};
  EXPECT_FALSE(open_database(dir.path(), failing));
  auto reopened = open_database(dir.path());
  ASSERT_TRUE(reopened);
  EXPECT_EQ(read_runtime_meta(*reopened->database, "recovery-first").value(), std::nullopt);
  EXPECT_EQ(read_runtime_meta(*reopened->database, "recovery-second").value(), std::nullopt);
}

TEST(OpenDatabase, ReadsTheBackgroundRunnerSwitchExactly) {
  const std::map<std::string, bool> cases{{"true", true}, {"True", false}, {"true ", false}, {"1", false}, {"", false}};
  for (const auto& [value, on] : cases) {
    testing::TempDir dir;
    {
      auto opened = open_database(dir.path());
      ASSERT_TRUE(opened);
      ASSERT_TRUE(write_runtime_meta(*opened->database, meta_keys::background_runner_enabled, value));
    }
    auto reopened = open_database(dir.path());
    ASSERT_TRUE(reopened);
    EXPECT_EQ(reopened->background_runner_enabled, on) << '"' << value << '"';
  }
}

TEST(OpenDatabase, CopiesALegacyDatabaseOnceBeforeItsProjectMigration) {
  testing::TempDir dir;
  {
    auto connection = Connection::open(dir / "brindlemoor.sqlite");
    ASSERT_TRUE(connection);
    ASSERT_TRUE(
        (*connection)
            ->execute_batch("CREATE TABLE workspaces (id TEXT PRIMARY KEY, path TEXT NOT NULL UNIQUE, name TEXT NOT "
                            "NULL, branch TEXT NOT "
                            "NULL, dirty_files INTEGER NOT NULL DEFAULT 0, head_commit TEXT NOT NULL, last_opened_at "
                            "TEXT NOT NULL);"
                            "INSERT INTO workspaces VALUES ('w', '\\\\?\\C:\\repo', 'repo', 'main', 0, 'abc', 't0');"));
  }
  auto opened = open_database(dir.path());
  ASSERT_TRUE(opened) << opened.error().detail;
  const auto copy = dir / "brindlemoor.pre-project-migration.sqlite";
  ASSERT_TRUE(fs::exists(copy));
  EXPECT_EQ(text_of(*opened->database, "SELECT path || '|' || repository_path FROM workspaces WHERE id = 'w'"),
            "C:\\repo|C:\\repo");
  {
    auto copied = Connection::open(copy);
    auto row = (*copied)->prepare("SELECT count(*) FROM pragma_table_info('workspaces') WHERE name = 'project_id'");
    ASSERT_TRUE(row && *row->step());
    EXPECT_EQ(row->int64(0).value(), 0);  // the copy is the database as it was
  }
  const auto stamp = fs::last_write_time(copy);
  opened = {};
  ASSERT_TRUE(open_database(dir.path()));
  EXPECT_EQ(fs::last_write_time(copy), stamp);
}

TEST(OpenDatabase, LeavesAFailedMigrationWithoutAnyOfItsChanges) {
  testing::TempDir dir;
  {
    auto connection = Connection::open(dir / "brindlemoor.sqlite");
    ASSERT_TRUE(connection);
    // An old projects table without `kind`, and a trigger that makes a later step fail.
    ASSERT_TRUE(
        (*connection)
            ->execute_batch("CREATE TABLE projects (id TEXT PRIMARY KEY, path TEXT NOT NULL UNIQUE, name TEXT NOT "
                            "NULL, repository_path "
                            "TEXT NOT NULL, default_branch TEXT NOT NULL DEFAULT 'main', created_at TEXT NOT NULL);"
                            "CREATE TABLE teams (id TEXT PRIMARY KEY, name TEXT NOT NULL);"
                            "CREATE TRIGGER refuse BEFORE UPDATE ON teams BEGIN SELECT RAISE(ABORT, 'refused'); END;"
                            "INSERT INTO teams VALUES ('t', 'team');"));
  }
  auto opened = open_database(dir.path());
  ASSERT_FALSE(opened);
  EXPECT_EQ(opened.error().kind, StorageErrorKind::Sqlite);
  auto connection = Connection::open(dir / "brindlemoor.sqlite");
  auto kind = (*connection)->prepare("SELECT count(*) FROM pragma_table_info('projects') WHERE name = 'kind'");
  ASSERT_TRUE(kind && *kind->step());
  EXPECT_EQ(kind->int64(0).value(), 0);
  auto tables = (*connection)->prepare("SELECT count(*) FROM sqlite_master WHERE type = 'table'");
  ASSERT_TRUE(tables && *tables->step());
  EXPECT_EQ(tables->int64(0).value(), 2);
}

}  // namespace
}  // namespace brindlemoor::storage
