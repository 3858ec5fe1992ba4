#include "storage/engine/database.hpp"
#include "storage/engine/query_value.hpp"
#include "storage/engine/read_transaction.hpp"
#include "storage/engine/unsynced_commits.hpp"
#include "storage/tables/runtime_meta.hpp"

#include "fixtures/temp_dir.hpp"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <functional>
#include <stdexcept>
#include <thread>

namespace brindlemoor::storage {
namespace {

std::shared_ptr<DatabaseHandle> open_handle(const std::filesystem::path& path) {
  auto connection = Connection::open(path);
  EXPECT_TRUE(connection);
  EXPECT_TRUE((*connection)
                  ->execute_batch(
                      "CREATE TABLE IF NOT EXISTS runtime_meta (key TEXT PRIMARY KEY, value TEXT NOT NULL);"
                      "CREATE TABLE IF NOT EXISTS t (id INTEGER PRIMARY KEY, name TEXT NOT NULL UNIQUE, n INTEGER)"));
  return std::make_shared<DatabaseHandle>(path, std::move(*connection));
}

class Database : public ::testing::Test {
 protected:
  testing::TempDir dir;
  std::shared_ptr<DatabaseHandle> handle = open_handle(dir / "db.sqlite");
};

TEST(StorageErrors, MapSqliteCodesAndShowOnlyTheirFixedTexts) {
  struct Case {
    int code;
    StorageErrorKind kind;
    std::string_view text;
  };
  const Case cases[] = {
      {SQLITE_BUSY, StorageErrorKind::Busy, "storage is busy"},
      {SQLITE_BUSY_SNAPSHOT, StorageErrorKind::Busy, "storage is busy"},
      {SQLITE_LOCKED_SHAREDCACHE, StorageErrorKind::Busy, "storage is busy"},
      {SQLITE_CONSTRAINT_UNIQUE, StorageErrorKind::Sqlite, "storage is unavailable"},
      {SQLITE_CORRUPT, StorageErrorKind::Sqlite, "storage is unavailable"},
  };
  for (const auto& c : cases) {
    auto error = storage_error_from_sqlite(c.code, "secret detail");
    EXPECT_EQ(error.kind, c.kind) << c.code;
    EXPECT_EQ(format_storage_error(error), c.text);
  }
  EXPECT_EQ(storage_unit_result_to_message(std::unexpected(StorageError::invalid_input())), "storage input is invalid");
  EXPECT_FALSE(storage_unit_result_to_message({}));
}

TEST_F(Database, ReportsAConstraintViolationAsSqliteAndWrongColumnTypesAsFailures) {
  auto db = lock_database(*handle);
  ASSERT_TRUE(db);
  ASSERT_TRUE(db->connection().execute("INSERT INTO t (name, n) VALUES (?, ?)", "a", 1));
  auto duplicate = db->connection().execute("INSERT INTO t (name, n) VALUES (?, ?)", "a", std::optional<int>());
  ASSERT_FALSE(duplicate);
  EXPECT_EQ(duplicate.error().kind, StorageErrorKind::Sqlite);

  auto row = db->connection().prepare("SELECT name, n FROM t");
  ASSERT_TRUE(row && *row->step());
  EXPECT_EQ(row->text(0).value(), "a");
  EXPECT_EQ(row->int64(1).value(), 1);
  EXPECT_FALSE(row->text(1));  // an integer is not text
  EXPECT_FALSE(row->int64(0));
}

TEST_F(Database, RollsBackEveryStatementOfAFailedTransaction) {
  auto failed = with_immediate_transaction(*handle, [](Connection& c) -> StorageResult<void> {
    if (auto first = c.execute("INSERT INTO t (name) VALUES ('kept?')"); !first) return std::unexpected(first.error());
    if (auto second = c.execute("INSERT INTO t (name) VALUES (NULL)"); !second) return std::unexpected(second.error());
    return {};
  });
  ASSERT_FALSE(failed);
  auto db = lock_database(*handle);
  auto count = db->connection().prepare("SELECT count(*) FROM t");
  ASSERT_TRUE(count && *count->step());
  EXPECT_EQ(count->int64(0).value(), 0);
  EXPECT_FALSE(db->connection().in_transaction());
}

// A step's commit skips the disk's sync, and the connection's own level comes
// back after it, whether the step committed or failed: every later commit
// (an acknowledged event) waits for the disk again.
TEST_F(Database, AnUnsyncedStepCommitsAndGivesTheSyncingLevelBack) {
  auto level = [&] {
    auto db = lock_database(*handle);
    return query_int64(db->connection(), "PRAGMA synchronous").value();
  };
  const auto own = level();
  ASSERT_GT(own, 1);
  for (bool fails : {false, true}) {
    auto stepped = with_unsynced_transaction(*handle, [&](Connection& c) -> StorageResult<void> {
      EXPECT_EQ(query_int64(c, "PRAGMA synchronous").value(), 1);
      if (auto added = c.execute("INSERT INTO t (name) VALUES (?)", fails ? "lost" : "kept"); !added) {
        return std::unexpected(added.error());
      }
      if (fails) return std::unexpected(StorageError::sqlite(1, "the step failed"));
      return {};
    });
    EXPECT_EQ(stepped.has_value(), !fails);
    EXPECT_EQ(level(), own);
  }
  auto db = lock_database(*handle);
  EXPECT_EQ(query_int64(db->connection(), "SELECT count(*) FROM t").value(), 1);
  EXPECT_EQ(query_int64(db->connection(), "SELECT count(*) FROM t WHERE name = 'kept'").value(), 1);
}

TEST_F(Database, PoisonsTheLockForGoodWhenAHolderFails) {
  std::thread([&] {
    try {
      auto db = lock_database(*handle);
      throw std::runtime_error("failed while holding the lock");
    } catch (const std::runtime_error&) {
    }
  }).join();
  for (int attempt = 0; attempt < 2; ++attempt) {
    auto again = lock_database(*handle);
    ASSERT_FALSE(again);
    EXPECT_EQ(again.error().kind, StorageErrorKind::Busy);
  }
  EXPECT_EQ(read_runtime_meta(*handle, "k").error().kind, StorageErrorKind::Busy);
}

TEST_F(Database, AnswersBusyWhenAnotherConnectionHoldsTheWriteLock) {
  auto other = Connection::open(dir / "db.sqlite");
  ASSERT_TRUE(other);
  ASSERT_TRUE((*other)->execute_batch("BEGIN IMMEDIATE"));
  {
    auto db = lock_database(*handle);
    ASSERT_TRUE(db->connection().set_busy_timeout(10));
  }
  auto write = write_runtime_meta(*handle, "k", "v");
  ASSERT_FALSE(write);
  EXPECT_EQ(format_storage_error(write.error()), "storage is busy");
  ASSERT_TRUE((*other)->execute_batch("ROLLBACK"));
}

TEST_F(Database, KeepsOneRuntimeMetaRowPerExactKey) {
  EXPECT_EQ(read_runtime_meta(*handle, "never_written").value(), std::nullopt);
  ASSERT_TRUE(write_runtime_meta(*handle, "order", "first"));
  ASSERT_TRUE(write_runtime_meta(*handle, "order", "second"));
  ASSERT_TRUE(write_runtime_meta(*handle, "empty", ""));
  EXPECT_EQ(read_runtime_meta(*handle, "order").value(), "second");
  EXPECT_EQ(read_runtime_meta(*handle, "empty").value(), "");
  EXPECT_EQ(read_runtime_meta(*handle, "Order").value(), std::nullopt);
  auto db = lock_database(*handle);
  auto rows = db->connection().prepare("SELECT count(*) FROM runtime_meta WHERE key = 'order'");
  ASSERT_TRUE(rows && *rows->step());
  EXPECT_EQ(rows->int64(0).value(), 1);
}

TEST_F(Database, ReusesCachedStatementsEvenWhenOneIsStillOpen) {
  auto db = lock_database(*handle);
  ASSERT_TRUE(db->connection().execute("INSERT INTO t (name) VALUES ('a'), ('b')"));
  auto outer = db->connection().prepare("SELECT name FROM t ORDER BY name");
  ASSERT_TRUE(outer && *outer->step());
  {
    auto inner = db->connection().prepare("SELECT name FROM t ORDER BY name");  // same text, while the first is mid-way
    ASSERT_TRUE(inner && *inner->step());
    EXPECT_EQ(inner->text(0).value(), "a");
  }
  ASSERT_TRUE(*outer->step());
  EXPECT_EQ(outer->text(0).value(), "b");
  auto bad = db->connection().prepare("SELEC nonsense");
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().kind, StorageErrorKind::Sqlite);
}

// The data version read inside a read transaction, after its first read,
// moves with every commit of any connection and with nothing else.
TEST_F(Database, TheDataVersionMovesWithEveryCommitOfAnyConnection) {
  for (const char* mode : {"WAL", "DELETE"}) {
    SCOPED_TRACE(mode);
    testing::TempDir folder;
    auto own = open_handle(folder / "db.sqlite");
    {
      auto db = lock_database(*own);
      ASSERT_TRUE(db->connection().execute_batch(std::string("PRAGMA journal_mode = ") + mode));
    }
    auto other = Connection::open(folder / "db.sqlite");
    ASSERT_TRUE(other);
    const auto version = [&] {
      std::uint32_t seen = 0;
      EXPECT_TRUE(with_read_transaction(*own, [&](Connection& c) -> StorageResult<void> {
        if (auto read = read_runtime_meta(c, "k"); !read) return std::unexpected(read.error());
        auto current = data_version(c);
        if (!current) return std::unexpected(current.error());
        seen = *current;
        return {};
      }));
      return seen;
    };
    const auto own_sql = [&](const char* sql) {
      auto db = lock_database(*own);
      ASSERT_TRUE(db->connection().execute_batch(sql)) << sql;
    };
    struct Step {
      const char* name;
      std::function<void()> act;
      bool changes;
    };
    const Step steps[] = {
        {"nothing", [] {}, false},
        {"own commit", [&] { own_sql("INSERT INTO t (name) VALUES ('a')"); }, true},
        {"own read", [&] { own_sql("SELECT * FROM t"); }, false},
        {"other commit", [&] { ASSERT_TRUE((*other)->execute_batch("INSERT INTO t (name) VALUES ('c')")); }, true},
        {"other commit to another table", [&] { ASSERT_TRUE(write_runtime_meta(**other, "k", "v")); }, true},
        {"other read", [&] { ASSERT_TRUE((*other)->execute_batch("SELECT * FROM t")); }, false},
        {"own commit again", [&] { own_sql("UPDATE t SET n = 1"); }, true},
    };
    std::uint32_t before = version();
    for (const auto& step : steps) {
      step.act();
      const std::uint32_t after = version();
      EXPECT_EQ(after != before, step.changes) << step.name;
      before = after;
    }
  }
}

}  // namespace
}  // namespace brindlemoor::storage
