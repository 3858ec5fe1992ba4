#include "storage/engine/delete_each.hpp"
#include "storage/engine/query_value.hpp"

#include "fixtures/temp_dir.hpp"

#include <gtest/gtest.h>

#include <chrono>

namespace brindlemoor::storage {
namespace {

using Clock = std::chrono::steady_clock;

class DeleteEach : public ::testing::Test {
 protected:
  void SetUp() override {
    auto opened = Connection::open(dir / "db.sqlite");
    ASSERT_TRUE(opened);
    connection = std::move(*opened);
    fill();
  }

  // Seven rows, numbered 1 to 7.
  void fill() {
    ASSERT_TRUE(
        connection->execute_batch("DROP TABLE IF EXISTS t; CREATE TABLE t (id INTEGER PRIMARY KEY); WITH RECURSIVE "
                                  "n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n "
                                  "WHERE i < 7) INSERT INTO t SELECT i FROM n"));
  }

  StorageResult<RowsDeleted> step(std::int64_t asked, Clock::time_point deadline) {
    return delete_each_until(*connection, deadline, "SELECT id FROM t WHERE id > ? ORDER BY id LIMIT ?",
                             "DELETE FROM t WHERE id = ?", asked, std::int64_t{0});
  }

  std::int64_t left() { return query_int64(*connection, "SELECT COUNT(*) FROM t").value_or(-1); }

  testing::TempDir dir;
  std::unique_ptr<Connection> connection;
};

// A step says that none is left only when it chose fewer than it asked for
// and deleted them all; one cut at its deadline always says more may be.
TEST_F(DeleteEach, SaysNoneIsLeftOnlyWhenItRanOutBeforeItsDeadline) {
  struct Case {
    std::int64_t asked;
    bool past_deadline;
    std::int64_t deleted;
    bool none_left;
  };
  const Case cases[] = {
      {10, false, 7, true},  // fewer than asked, all deleted
      {7, false, 7, false},  // exactly as many as asked: there may be more
      {3, false, 3, false},  // the limit
      {10, true, 1, false},  // cut at its deadline after the one it always deletes
  };
  for (const auto& c : cases) {
    fill();
    const auto deadline = c.past_deadline ? Clock::now() - std::chrono::seconds(1) : Clock::time_point::max();
    auto deleted = step(c.asked, deadline);
    ASSERT_TRUE(deleted);
    EXPECT_EQ(deleted->deleted, c.deleted) << c.asked;
    EXPECT_EQ(deleted->none_left, c.none_left) << c.asked;
    EXPECT_EQ(left(), 7 - c.deleted);
  }
}

// Steps whose deadline has always passed still delete every row, one each,
// and the last one says so.
TEST_F(DeleteEach, StepsPastTheirDeadlineStillEndTheRemoval) {
  const auto past = Clock::now() - std::chrono::seconds(1);
  int steps = 0;
  for (bool none_left = false; !none_left && steps < 20; ++steps) {
    auto deleted = step(5, past);
    ASSERT_TRUE(deleted);
    none_left = deleted->none_left;
  }
  EXPECT_EQ(steps, 7);  // the last chose one row, fewer than it asked for
  EXPECT_EQ(left(), 0);
}

}  // namespace
}  // namespace brindlemoor::storage
