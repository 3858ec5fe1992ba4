#include "storage/blackbox_search_filler.hpp"

#include <fmt/format.h>

#include <cstdio>

#include "storage/blackbox_indexes.hpp"
#include "support/threads/stoppable_wait.hpp"

namespace brindlemoor::storage {
namespace {

using Clock = std::chrono::steady_clock;

}  // namespace

BlackboxSearchFiller::BlackboxSearchFiller(std::shared_ptr<DatabaseHandle> handle, Clock::duration first_batch,
                                           std::int64_t events_per_batch)
    : handle_(std::move(handle)),
      first_batch_(first_batch),
      events_per_batch_(events_per_batch),
      thread_("bm-search-fill", [this](std::stop_token stop) { run(stop); }) {}

void BlackboxSearchFiller::stop() {
  thread_.request_stop();
  thread_.join();
}

// One step of `work` under the lock, then a pause as long as the step;
// false on the stop or a failure, which is logged.
template <class Work>
bool BlackboxSearchFiller::step(const std::stop_token& stop, std::string_view what, bool& done, Work work) {
  const auto started = Clock::now();
  StorageResult<bool> stepped = false;
  {
    auto db = lock_database(*handle_);
    if (!db) {
      stepped = std::unexpected(db.error());
    } else {
      stepped = work(db->connection());
    }
  }
  if (!stepped) {
    fmt::print(stderr, "Black box search index {} failed: {}\n", what, format_storage_error(stepped.error()));
    return false;
  }
  done = *stepped;
  return support::wait_until_or_stopped(stop, Clock::now() + (Clock::now() - started));
}

void BlackboxSearchFiller::run(const std::stop_token& stop) {
  if (!support::wait_until_or_stopped(stop, Clock::now() + first_batch_)) return;
  const auto started = Clock::now();
  auto fill = [this](Connection& c) { return fill_blackbox_search(c, events_per_batch_); };
  std::int64_t batches = 0;
  bool filled = false;
  while (!filled) {
    if (!step(stop, "fill", filled, fill)) return;
    ++batches;
  }
  if (batches > 1) {
    fmt::print(stderr, "Black box search index filled in {} batches over {} ms\n", batches,
               std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - started).count());
  }
}

}  // namespace brindlemoor::storage
