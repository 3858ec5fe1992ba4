#pragma once
// A data folder opened as the application opens it, holding one workspace,
// one task and two agent runs for the stores to write into.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <string_view>

#include "fixtures/temp_dir.hpp"
#include "storage/engine/query_value.hpp"
#include "storage/opening/open_database.hpp"

namespace brindlemoor::events::test {

class EventsDatabase : public ::testing::Test {
 protected:
  void SetUp() override {
    auto opened = storage::open_database(dir_.path());
    ASSERT_TRUE(opened);
    database_ = opened->database;
    run_sql(
        "INSERT INTO workspaces (id, path, name, branch, head_commit, last_opened_at) "
        "VALUES ('ws', '/ws', 'ws', 'main', 'abc', '2024-05-01T00:00:00.000Z');"
        "INSERT INTO tasks (id, workspace_id, prompt, status, created_at, updated_at) "
        "VALUES ('task', 'ws', 'p', 'running', 'T', 'T');"
        "INSERT INTO agent_runs (id, task_id, agent, status) VALUES ('r1', 'task', 'codex', 'running');"
        "INSERT INTO agent_runs (id, task_id, agent, status) VALUES ('r2', 'task', 'codex', 'running');");
  }

  storage::DatabaseHandle& database() { return *database_; }

  void run_sql(std::string_view sql) {
    auto db = storage::lock_database(*database_);
    ASSERT_TRUE(db);
    auto done = db->connection().execute_batch(sql);
    ASSERT_TRUE(done) << sql << ": " << done.error().detail;
  }

  std::int64_t query(std::string_view sql) {
    auto db = storage::lock_database(*database_);
    EXPECT_TRUE(db);
    auto value = storage::query_int64(db->connection(), sql);
    EXPECT_TRUE(value) << sql;
    return value.value_or(-1);
  }

  std::string query_text(std::string_view sql) {
    auto db = storage::lock_database(*database_);
    EXPECT_TRUE(db);
    auto statement = db->connection().prepare(sql);
    EXPECT_TRUE(statement);
    auto row = statement->step();
    EXPECT_TRUE(row && *row) << sql;
    return statement->text(0).value_or("");
  }

 private:
  testing::TempDir dir_;
  std::shared_ptr<storage::DatabaseHandle> database_;
};

}  // namespace brindlemoor::events::test
