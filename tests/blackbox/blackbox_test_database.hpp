#pragma once
// A data folder opened as the application opens it, its state managed by a
// command fixture that knows the black box commands, and a writer of rows.

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "blackbox/commands.hpp"
#include "core/application_state.hpp"
#include "fixtures/command_fixture.hpp"
#include "fixtures/temp_dir.hpp"
#include "storage/engine/query_value.hpp"
#include "storage/opening/open_database.hpp"
#include "storage/tables/runtime_meta.hpp"

namespace brindlemoor::blackbox::test {

class BlackboxDatabase : public ::testing::Test {
 protected:
  BlackboxDatabase() {
    auto opened = storage::open_database(dir_.path());
    EXPECT_TRUE(opened);
    state_->database = opened->database;
    fixture_.manage(state_);
    register_blackbox_commands(fixture_.table());
  }

  storage::DatabaseHandle& database() { return *state_->database; }
  testing::CommandFixture& fixture() { return fixture_; }
  const std::filesystem::path& folder() const { return dir_.path(); }

  void insert_event(std::string_view id, std::optional<std::string> workspace_id, std::int64_t sequence,
                    std::string_view occurred_at, std::string_view summary = "Agent run started",
                    std::string_view payload = "{}", std::string_view type = "agent.run.started",
                    std::string_view source = "orchestrator") {
    auto db = storage::lock_database(database());
    ASSERT_TRUE(db);
    auto inserted = db->connection().execute(
        "INSERT INTO events (id,workspace_id,sequence,occurred_at,type,source,summary,payload_json) "
        "VALUES (?,?,?,?,?,?,?,?)",
        id, workspace_id, sequence, occurred_at, type, source, summary, payload);
    ASSERT_TRUE(inserted) << inserted.error().detail;
  }

  void run_sql(std::string_view sql) {
    auto db = storage::lock_database(database());
    ASSERT_TRUE(db);
    auto done = db->connection().execute_batch(sql);
    ASSERT_TRUE(done) << sql << ": " << done.error().detail;
  }

  std::int64_t query(std::string_view sql) {
    auto db = storage::lock_database(database());
    EXPECT_TRUE(db);
    auto value = storage::query_int64(db->connection(), sql);
    EXPECT_TRUE(value) << sql;
    return value.value_or(-1);
  }

  void store_settings(std::string_view text) {
    ASSERT_TRUE(storage::write_runtime_meta(database(), storage::meta_keys::runtime_preferences, text));
  }

 private:
  testing::TempDir dir_;
  std::shared_ptr<core::ApplicationState> state_ = std::make_shared<core::ApplicationState>();
  testing::CommandFixture fixture_;
};

}  // namespace brindlemoor::blackbox::test
