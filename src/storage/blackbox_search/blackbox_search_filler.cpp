#include "storage/blackbox_search/blackbox_search_filler.hpp"

#include <fmt/format.h>

#include <cstdio>

#include "storage/blackbox_search/blackbox_indexes.hpp"
#include "storage/blackbox_search/blackbox_named_ids.hpp"
#include "storage/blackbox_search/blackbox_usage.hpp"
#include "support/threads/stoppable_wait.hpp"

namespace brindlemoor::storage {
namespace {

using Clock = std::chrono::steady_clock;

}  // namespace

BlackboxSearchFiller::BlackboxSearchFiller(std::shared_ptr<DatabaseHandle> handle, Clock::duration first_batch,
                                           Clock::duration step)
    : handle_(std::move(handle)),
      first_batch_(first_batch),
      step_(step),
      thread_("bm-search-fill", [this](std::stop_token stop) { run(stop); }) {}

void BlackboxSearchFiller::stop() {
  thread_.request_stop();
  thread_.join();
}

namespace {

// The events of the first batch, and of any batch at most.
constexpr std::int64_t first_batch_events = 50;
constexpr std::int64_t most_batch_events = 5000;
// How long a command that waits for the lock is given to take it after a batch.
constexpr auto give_way = std::chrono::milliseconds(100);
// How long a batch of a reader's fill_to_the_end holds the lock.
constexpr auto batch_step = std::chrono::milliseconds(20);

}  // namespace

StorageResult<bool> fill_batch(DatabaseHandle& handle, BlackboxFill fill, BatchPace& pace) {
  const auto started = Clock::now();
  StorageResult<bool> stepped = false;
  {
    auto db = lock_database(handle);
    if (!db) return std::unexpected(db.error());
    stepped = fill(db->connection(), pace.rows());
  }
  pace.took(Clock::now() - started);
  return stepped;
}

StorageResult<void> fill_to_the_end(DatabaseHandle& handle, BlackboxFill fill) {
  BatchPace pace(first_batch_events, most_batch_events, batch_step);
  while (!handle.stop_token().stop_requested()) {
    auto done = fill_batch(handle, fill, pace);
    if (!done) return std::unexpected(done.error());
    if (*done) return {};
    static_cast<void>(let_waiting_in(handle, handle.stop_token(), give_way));
  }
  return std::unexpected(StorageError::busy());
}

// One batch under the lock, then the lock let go for a waiting command and
// left free as long again as the batch held it; false on the stop or a
// failure, which is logged.
bool BlackboxSearchFiller::step(const std::stop_token& stop, BlackboxFill fill, BatchPace& pace, bool& done) {
  const auto started = Clock::now();
  auto stepped = fill_batch(*handle_, fill, pace);
  const auto took = Clock::now() - started;
  if (!stepped) {
    fmt::print(stderr, "Black box fill failed: {} ({})\n", format_storage_error(stepped.error()),
               stepped.error().detail);
    return false;
  }
  done = *stepped;
  if (done) return true;
  if (!let_waiting_in(*handle_, stop, give_way)) return false;
  return support::wait_until_or_stopped(stop, Clock::now() + took);
}

// Every batch of one fill; false on the stop or a failure.
bool BlackboxSearchFiller::fill_all(const std::stop_token& stop, BlackboxFill fill, std::string_view what) {
  const auto started = Clock::now();
  BatchPace pace(first_batch_events, most_batch_events, step_);
  std::int64_t batches = 0;
  bool filled = false;
  while (!filled) {
    if (!step(stop, fill, pace, filled)) return false;
    ++batches;
  }
  if (batches > 1) {
    fmt::print(stderr, "Black box {} filled in {} batches over {} ms\n", what, batches,
               std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - started).count());
  }
  return true;
}

void BlackboxSearchFiller::run(const std::stop_token& stop) {
  if (!support::wait_until_or_stopped(stop, Clock::now() + first_batch_)) return;
  if (!fill_all(stop, fill_blackbox_usage, "counts")) return;
  if (!fill_all(stop, fill_blackbox_search, "search index")) return;
  fill_all(stop, fill_blackbox_named_ids, "run and task index");
}

}  // namespace brindlemoor::storage
