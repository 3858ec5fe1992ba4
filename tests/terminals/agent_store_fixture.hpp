#pragma once
// Agent session stores for terminal tests, in the real programs' format: the
// conversations table of OpenCode's and Kilo's database as the programs
// create it (fixtures/agents/opencode/session_table.sql), with rows of ours.

#include "terminal_test_support.hpp"

#include <gtest/gtest.h>

#include <sqlite3.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace brindlemoor::testing {

struct StoredConversation {
  std::string id;
  std::filesystem::path directory;
  std::int64_t updated = 0;                          // milliseconds, as the programs write them
  std::optional<std::string> parent = std::nullopt;  // a subagent's conversation
  bool archived = false;
};

inline void run_store_statement(sqlite3* db, const std::string& sql) {
  char* message = nullptr;
  const int result = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &message);
  EXPECT_EQ(result, SQLITE_OK) << (message != nullptr ? message : "");
  sqlite3_free(message);
}

// Creates the database (and its folders) when missing, then adds the rows.
inline void add_opencode_conversations(const std::filesystem::path& database,
                                       const std::vector<StoredConversation>& rows) {
  const bool fresh = !std::filesystem::exists(database);
  std::filesystem::create_directories(database.parent_path());
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(database.c_str(), &db), SQLITE_OK);
  // A discovery may be reading the store at this moment, as the agent's own reader would.
  sqlite3_busy_timeout(db, 10000);
  if (fresh) {
    std::ifstream table(fake_agent_folder().parent_path() / "opencode" / "session_table.sql");
    std::stringstream text;
    text << table.rdbuf();
    run_store_statement(db, text.str());
  }
  for (const auto& row : rows) {
    sqlite3_stmt* insert = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(db,
                                 "INSERT INTO session (id, project_id, parent_id, slug, directory, title, version, "
                                 "time_created, time_updated, time_archived) VALUES (?, 'global', ?, 'calm-river', ?, "
                                 "'New session', '1.19.5', ?, ?, ?)",
                                 -1, &insert, nullptr),
              SQLITE_OK);
    sqlite3_bind_text(insert, 1, row.id.c_str(), -1, SQLITE_TRANSIENT);
    if (row.parent) sqlite3_bind_text(insert, 2, row.parent->c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(insert, 3, row.directory.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_int64(insert, 4, row.updated);
    sqlite3_bind_int64(insert, 5, row.updated);
    if (row.archived) sqlite3_bind_int64(insert, 6, row.updated);
    EXPECT_EQ(sqlite3_step(insert), SQLITE_DONE);
    sqlite3_finalize(insert);
  }
  sqlite3_close(db);
}

}  // namespace brindlemoor::testing
