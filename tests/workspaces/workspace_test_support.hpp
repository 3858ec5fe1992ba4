#pragma once
// A data folder opened as the application opens it, and rows written the
// way older builds or other subsystems leave them.

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "core/application_state.hpp"
#include "fixtures/temp_dir.hpp"
#include "storage/opening/open_database.hpp"
#include "support/json/json_text.hpp"

namespace brindlemoor::workspaces::test {

inline std::shared_ptr<core::ApplicationState> open_state(const testing::TempDir& dir) {
  auto opened = storage::open_database(dir.path());
  EXPECT_TRUE(opened);
  auto state = std::make_shared<core::ApplicationState>();
  state->data_dir = std::make_shared<const std::filesystem::path>(dir.path());
  state->database = opened->database;
  return state;
}

inline void run_sql(storage::DatabaseHandle& handle, std::string_view sql) {
  auto db = storage::lock_database(handle);
  ASSERT_TRUE(db);
  auto done = db->connection().execute_batch(sql);
  ASSERT_TRUE(done) << sql << ": " << done.error().detail;
}

// One statement with bound arguments.
template <class... Args>
void run_statement(storage::DatabaseHandle& handle, std::string_view sql, const Args&... args) {
  auto db = storage::lock_database(handle);
  ASSERT_TRUE(db);
  auto done = db->connection().execute(sql, args...);
  ASSERT_TRUE(done) << sql << ": " << done.error().detail;
}

// As stored text is read: a key written twice keeps its last value.
inline nlohmann::json parse(std::string_view text) {
  auto document = support::parse_json_document(text, support::DuplicateKeys::keep_last);
  EXPECT_TRUE(document) << text;
  return document ? document->value : nlohmann::json();
}

inline constexpr std::string_view one_terminal_tab =
    R"([{"type":"terminal","activeTerminalId":"t1","id":"tab","layout":"grid","name":"Terminals",)"
    R"("terminals":[{"id":"t1","kind":"powershell","name":"PowerShell 1"}]}])";

// A visible workspace row with one terminal tab; the setters change one value.
struct StoredRow {
  explicit StoredRow(std::string row_id) : id(std::move(row_id)) {}
  StoredRow& with_tabs(std::string text) {
    tabs = std::move(text);
    return *this;
  }
  StoredRow& with_pane_layout(std::string text) {
    pane_layout = std::move(text);
    return *this;
  }
  StoredRow& hidden() {
    visible = false;
    return *this;
  }
  StoredRow& opened_at(std::string time) {
    last_opened_at = std::move(time);
    return *this;
  }

  std::string id;
  std::string tabs = std::string(one_terminal_tab);
  std::optional<std::string> active_tab_id = "tab";
  std::optional<std::string> pane_layout;
  bool visible = true;
  std::string last_opened_at = "2024-05-01T00:00:00.000Z";
};

// A workspace row in the folder "/w/<id>".
inline void insert_workspace(storage::DatabaseHandle& handle, const StoredRow& row) {
  auto db = storage::lock_database(handle);
  ASSERT_TRUE(db);
  auto done = db->connection().execute(
      "INSERT INTO workspaces (id,path,name,branch,dirty_files,head_commit,is_git_repository,terminal_profiles_json,"
      "active_tab_id,pane_layout_json,is_visible,last_opened_at) VALUES (?,?,?,'main',0,'abc',1,?,?,?,?,?)",
      row.id, "/w/" + row.id, "Workspace " + row.id, row.tabs, row.active_tab_id, row.pane_layout, row.visible,
      row.last_opened_at);
  ASSERT_TRUE(done) << done.error().detail;
}

// Another connection holds the write lock until destroyed. Readers are made
// to wait for it (in WAL mode nothing blocks a reader) and give up at once.
class HeldWriteLock {
 public:
  explicit HeldWriteLock(storage::DatabaseHandle& handle) {
    {
      auto db = storage::lock_database(handle);
      EXPECT_TRUE(db);
      EXPECT_TRUE(db->connection().execute_batch("PRAGMA journal_mode = DELETE"));
      EXPECT_TRUE(db->connection().set_busy_timeout(10));
    }
    auto other = storage::Connection::open(handle.path());
    EXPECT_TRUE(other);
    other_ = std::move(*other);
    EXPECT_TRUE(other_->execute_batch("BEGIN EXCLUSIVE"));
  }
  ~HeldWriteLock() { static_cast<void>(other_->execute_batch("ROLLBACK")); }
  HeldWriteLock(const HeldWriteLock&) = delete;
  HeldWriteLock& operator=(const HeldWriteLock&) = delete;

 private:
  std::unique_ptr<storage::Connection> other_;
};

}  // namespace brindlemoor::workspaces::test
