#include "storage/engine/checkpoints_aside.hpp"
#include "storage/engine/query_value.hpp"
#include "storage/opening/open_database.hpp"
#include "storage/space_and_recovery/free_pages.hpp"

#include "fixtures/temp_dir.hpp"

#include <gtest/gtest.h>

#include <condition_variable>
#include <filesystem>
#include <memory>
#include <mutex>
#include <stop_token>

namespace brindlemoor::storage {
namespace {

namespace fs = std::filesystem;

constexpr ReclaimPolicy at_once{.idle_before_full = std::chrono::steady_clock::duration::zero()};

std::int64_t value_of(DatabaseHandle& handle, std::string_view sql) {
  auto db = lock_database(handle);
  return query_int64(db->connection(), sql).value_or(-1);
}

void execute(DatabaseHandle& handle, std::string_view sql) {
  auto db = lock_database(handle);
  ASSERT_TRUE(db->connection().execute_batch(sql)) << sql;
}

// Rows enough for a thousand pages, then most of them gone again.
void fill_and_remove(DatabaseHandle& handle) {
  execute(handle,
          "CREATE TABLE IF NOT EXISTS filler (body TEXT);"
          "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 4000) "
          "INSERT INTO filler SELECT printf('%.1000c', 'x') FROM n;"
          "DELETE FROM filler WHERE rowid > 400;"
          "PRAGMA wal_checkpoint(TRUNCATE);");
}

std::uintmax_t file_size(DatabaseHandle& handle) { return fs::file_size(handle.path()); }

// A database that an older build made: its first table came before any
// vacuum mode was asked for.
void make_older_database(const fs::path& folder) {
  auto connection = Connection::open(folder / std::string(database_file_name));
  ASSERT_TRUE(connection);
  ASSERT_TRUE((*connection)->execute_batch("PRAGMA auto_vacuum = NONE; CREATE TABLE filler (body TEXT);"));
}

TEST(FreePages, ANewDatabaseHandsBackItsFreePagesInSteps) {
  testing::TempDir dir;
  auto opened = open_database(dir.path());
  ASSERT_TRUE(opened);
  auto& handle = *opened->database;
  EXPECT_EQ(value_of(handle, "PRAGMA auto_vacuum"), 2);

  fill_and_remove(handle);
  const auto filled = file_size(handle);
  ASSERT_GT(value_of(handle, "PRAGMA freelist_count"), 800);
  auto outcome = reclaim_free_pages(handle, ReclaimPolicy{.pages_per_step = 500});
  ASSERT_TRUE(outcome);
  EXPECT_EQ(outcome->way, ReclaimWay::incremental);
  EXPECT_EQ(outcome->after.free_pages, 0);
  EXPECT_LT(outcome->after.page_count, outcome->before.page_count - 800);
  EXPECT_LT(file_size(handle), filled / 2);
  EXPECT_EQ(value_of(handle, "SELECT COUNT(*) FROM filler"), 400);

  // Nothing is left to do the next time.
  auto again = reclaim_free_pages(handle, ReclaimPolicy{});
  ASSERT_TRUE(again);
  EXPECT_EQ(again->way, ReclaimWay::none);
}

// An older database with many free pages is left as it is at start-up, and
// vacuumed in full by a background round once it has been idle, which makes
// it incremental too.
TEST(FreePages, AnOlderDatabaseIsVacuumedInFullInTheBackgroundOnly) {
  testing::TempDir dir;
  make_older_database(dir.path());
  std::uintmax_t filled = 0;
  {
    auto opened = open_database(dir.path());
    ASSERT_TRUE(opened);
    ASSERT_EQ(value_of(*opened->database, "PRAGMA auto_vacuum"), 0);
    fill_and_remove(*opened->database);
    filled = file_size(*opened->database);
  }
  auto opened = open_database(dir.path());
  ASSERT_TRUE(opened);
  auto& handle = *opened->database;
  EXPECT_EQ(file_size(handle), filled);
  EXPECT_EQ(value_of(handle, "PRAGMA auto_vacuum"), 0);
  EXPECT_GT(value_of(handle, "PRAGMA freelist_count"), 800);

  // Just used, or with someone waiting on an answer: a full vacuum waits.
  auto busy = reclaim_free_pages(handle, ReclaimPolicy{.idle_before_full = std::chrono::hours(1)});
  ASSERT_TRUE(busy);
  EXPECT_EQ(busy->way, ReclaimWay::none);
  auto watched = reclaim_free_pages(handle, at_once, nullptr, false);
  ASSERT_TRUE(watched);
  EXPECT_EQ(watched->way, ReclaimWay::none);
  EXPECT_EQ(file_size(handle), filled);

  auto outcome = reclaim_free_pages(handle, at_once);
  ASSERT_TRUE(outcome);
  EXPECT_EQ(outcome->way, ReclaimWay::full);
  EXPECT_FALSE(outcome->before.incremental);
  EXPECT_TRUE(outcome->after.incremental);
  EXPECT_EQ(outcome->after.free_pages, 0);
  EXPECT_LT(file_size(handle), filled / 2);
  EXPECT_EQ(value_of(handle, "SELECT COUNT(*) FROM filler"), 400);
  EXPECT_NE(describe_reclaim(*outcome).find("Database vacuum (full): "), std::string::npos);
}

// A share below the threshold is no reason for a full vacuum, and an
// interrupted reclaimer starts none.
TEST(FreePages, AFullVacuumNeedsItsShareAndNoInterrupt) {
  testing::TempDir dir;
  make_older_database(dir.path());
  auto opened = open_database(dir.path());
  ASSERT_TRUE(opened);
  auto& handle = *opened->database;
  fill_and_remove(handle);

  auto small_share = reclaim_free_pages(handle, ReclaimPolicy{.full_vacuum_share = 0.95, .idle_before_full = {}});
  ASSERT_TRUE(small_share);
  EXPECT_EQ(small_share->way, ReclaimWay::none);

  VacuumInterrupt interrupt;
  interrupt.interrupt();
  auto interrupted = reclaim_free_pages(handle, at_once, &interrupt);
  ASSERT_TRUE(interrupted);
  EXPECT_FALSE(interrupted->after.incremental);
  EXPECT_GT(interrupted->after.free_pages, 800);
}

// An interrupt is never lost: one before a round ends a stepped vacuum
// before its first step, and one that comes while no statement of a full
// vacuum runs yet still ends it.
TEST(FreePages, AnInterruptEndsEitherVacuumWheneverItComes) {
  testing::TempDir dir;
  auto opened = open_database(dir.path());
  ASSERT_TRUE(opened);
  auto& handle = *opened->database;
  fill_and_remove(handle);
  const std::int64_t free_before = value_of(handle, "PRAGMA freelist_count");
  ASSERT_GT(free_before, 800);
  VacuumInterrupt stopped;
  stopped.interrupt();
  auto stepped = reclaim_free_pages(handle, at_once, &stopped);
  ASSERT_TRUE(stepped);
  EXPECT_EQ(stepped->way, ReclaimWay::incremental);
  EXPECT_EQ(value_of(handle, "PRAGMA freelist_count"), free_before);

  testing::TempDir older_dir;
  make_older_database(older_dir.path());
  auto older = open_database(older_dir.path());
  ASSERT_TRUE(older);
  fill_and_remove(*older->database);
  auto db = lock_database(*older->database);
  VacuumInterrupt late;
  ASSERT_TRUE(late.begin(db->connection().raw()));
  late.interrupt();
  EXPECT_FALSE(db->connection().execute_batch("VACUUM"));
  late.end();
  EXPECT_TRUE(db->connection().execute_batch("VACUUM"));
}

// A nudge brings the reclaimer's round forward from its timer, and wakes a
// wait once.
TEST(FreePages, ANudgeStartsARoundAtOnce) {
  testing::TempDir dir;
  auto opened = open_database(dir.path());
  ASSERT_TRUE(opened);
  auto nudge = std::make_shared<ReclaimNudge>();
  std::mutex mutex;
  std::condition_variable rounds_changed;
  int rounds = 0;
  FreePageReclaimer reclaimer(
      opened->database, ReclaimPolicy{}, std::chrono::hours(1), std::chrono::hours(1),
      [&] {
        {
          std::lock_guard lock(mutex);
          ++rounds;
        }
        rounds_changed.notify_all();
        return false;
      },
      nudge);
  nudge->nudge();
  {
    std::unique_lock lock(mutex);
    rounds_changed.wait(lock, [&] { return rounds == 1; });
  }
  reclaimer.stop();
  EXPECT_EQ(rounds, 1);

  std::stop_source stop;
  nudge->nudge();
  EXPECT_TRUE(nudge->wait_until(stop.get_token(), std::chrono::steady_clock::now() + std::chrono::hours(1)));
  stop.request_stop();
  EXPECT_FALSE(nudge->wait_until(stop.get_token(), std::chrono::steady_clock::now() + std::chrono::hours(1)));
}

// Batches written meanwhile stay in the log until a step after which it is
// as long as the handle's own checkpoints let it grow folds them into the
// file, and those checkpoints come back as they were, so the log does not
// grow without end once the batches are over.
TEST(CheckpointsAside, StepsFoldTheLogInAndTheAutomaticCheckpointsComeBack) {
  testing::TempDir dir;
  auto opened = open_database(dir.path());
  ASSERT_TRUE(opened);
  auto& handle = *opened->database;
  const fs::path file = dir.path() / database_file_name;
  {
    auto db = lock_database(handle);
    ASSERT_TRUE(db->connection().execute_batch("PRAGMA wal_autocheckpoint = 50; PRAGMA wal_checkpoint(TRUNCATE)"));
  }
  const auto bytes_before = fs::file_size(file);
  {
    CheckpointsAside aside(handle);
    EXPECT_EQ(value_of(handle, "PRAGMA wal_autocheckpoint"), 0);
    // A short log waits for the next step, as a commit would have let it.
    {
      auto db = lock_database(handle);
      ASSERT_TRUE(db->connection().execute_batch("CREATE TABLE small (body TEXT); INSERT INTO small VALUES ('x')"));
    }
    aside.after_step();
    EXPECT_EQ(fs::file_size(file), bytes_before);
    {
      auto db = lock_database(handle);
      ASSERT_TRUE(db->connection().execute_batch(
          "CREATE TABLE filler (body TEXT);"
          "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 2000) "
          "INSERT INTO filler SELECT printf('%.1000c', 'x') FROM n;"));
    }
    // Far past the 50 pages at which a commit would have folded it in.
    EXPECT_EQ(fs::file_size(file), bytes_before);
    aside.after_step();
    EXPECT_GT(fs::file_size(file), bytes_before + 1'000'000);
  }
  EXPECT_EQ(value_of(handle, "PRAGMA wal_autocheckpoint"), 50);
}

}  // namespace
}  // namespace brindlemoor::storage
