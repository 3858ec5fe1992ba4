#include "storage/space_and_recovery/free_pages.hpp"

#include <fmt/format.h>

#include <sqlite3.h>

#include <algorithm>
#include <cstdio>

#include "storage/engine/checkpoints_aside.hpp"
#include "storage/engine/query_value.hpp"
#include "storage/engine/unsynced_commits.hpp"

namespace brindlemoor::storage {
namespace {

using Clock = std::chrono::steady_clock;

constexpr std::int64_t incremental_mode = 2;
// The pages one statement of a step hands back. A page moved costs from a
// tenth of a millisecond to most of one in a file of gigabytes (SQLite looks
// each freed page up in its list of free pages), so a step made of a few
// pages at a time ends at most one statement past its time, whatever the
// pages cost.
constexpr std::int64_t pages_per_statement = 16;

StorageResult<FilePages> read_locked(DatabaseHandle& handle) {
  auto db = lock_database(handle);
  if (!db) return std::unexpected(db.error());
  return read_file_pages(db->connection());
}

bool is_due(const FilePages& pages, const ReclaimPolicy& policy, bool idle) {
  if (pages.free_pages < policy.least_free_pages) return false;
  if (pages.incremental) return true;
  return idle &&
         static_cast<double>(pages.free_pages) >= policy.full_vacuum_share * static_cast<double>(pages.page_count);
}

// One step, in one transaction: a few pages at a time until the step's time
// is up, `pages_per_step` pages are back or no more come back. Answers the
// free pages left.
StorageResult<std::int64_t> vacuum_step(Connection& connection, const ReclaimPolicy& policy) {
  return unsynced_transaction(connection, [&](Connection& c) -> StorageResult<std::int64_t> {
    const auto started = Clock::now();
    const std::string statement = fmt::format("PRAGMA incremental_vacuum({})", pages_per_statement);
    auto free = query_int64(c, "PRAGMA freelist_count");
    if (!free) return free;
    std::int64_t handed_back = 0;
    while (*free > 0 && handed_back < policy.pages_per_step && Clock::now() - started < policy.step) {
      if (auto stepped = c.execute_batch(statement); !stepped) return std::unexpected(stepped.error());
      auto left = query_int64(c, "PRAGMA freelist_count");
      if (!left) return left;
      if (*left >= *free) break;
      handed_back += *free - *left;
      free = left;
    }
    return free;
  });
}

// Step by step, letting go of the lock between steps and letting a waiting
// command take it, so that commands wait for one step at most. An interrupt
// ends the round after the step under way.
StorageResult<void> vacuum_in_steps(DatabaseHandle& handle, const ReclaimPolicy& policy, VacuumInterrupt* interrupt) {
  const std::stop_token stop = interrupt != nullptr ? interrupt->token() : std::stop_token();
  CheckpointsAside checkpoints(handle);
  std::int64_t left = -1;
  while (!stop.stop_requested()) {
    {
      auto db = lock_database(handle);
      if (!db) return std::unexpected(db.error());
      auto free = vacuum_step(db->connection(), policy);
      if (!free) return std::unexpected(free.error());
      // A step that hands back nothing more (pages freed meanwhile keep coming) ends the round.
      if (*free == 0 || *free == left) return {};
      left = *free;
    }
    checkpoints.after_step();
    if (!let_waiting_in(handle, stop, policy.give_way)) return {};
  }
  return {};
}

// The mode is set in a statement of its own: the interrupt is looked at by
// the vacuum itself as it runs, not only when it starts.
StorageResult<void> vacuum_in_full(DatabaseHandle& handle, VacuumInterrupt* interrupt) {
  auto db = lock_database(handle);
  if (!db) return std::unexpected(db.error());
  if (interrupt != nullptr && !interrupt->begin(db->connection().raw())) return {};
  auto vacuumed = db->connection().execute_batch("PRAGMA auto_vacuum = INCREMENTAL");
  if (vacuumed) vacuumed = db->connection().execute_batch("VACUUM");
  if (interrupt != nullptr) interrupt->end();
  return vacuumed;
}

// The moved pages sit in the write-ahead log until it is folded into the
// file, which is then cut to its last used page.
StorageResult<void> fold_in_log(DatabaseHandle& handle) {
  auto db = lock_database(handle);
  if (!db) return std::unexpected(db.error());
  return db->connection().execute_batch("PRAGMA wal_checkpoint(TRUNCATE)");
}

double megabytes(const FilePages& pages) {
  return static_cast<double>(pages.page_count * pages.page_size) / (1024.0 * 1024.0);
}

}  // namespace

// SQLite forgets an interrupt that comes while none of the connection's
// statements runs (between two of them, or before the first): the vacuum
// also asks, every few hundred instructions, whether one came.
constexpr int instructions_between_checks = 1000;

int VacuumInterrupt::on_progress(void* self) { return static_cast<VacuumInterrupt*>(self)->interrupted() ? 1 : 0; }

void VacuumInterrupt::interrupt() {
  std::lock_guard lock(mutex_);
  stop_.request_stop();
  if (running_ != nullptr) sqlite3_interrupt(running_);
}

bool VacuumInterrupt::begin(sqlite3* db) {
  std::lock_guard lock(mutex_);
  if (interrupted()) return false;
  running_ = db;
  sqlite3_progress_handler(db, instructions_between_checks, &VacuumInterrupt::on_progress, this);
  return true;
}

void VacuumInterrupt::end() {
  std::lock_guard lock(mutex_);
  if (running_ != nullptr) sqlite3_progress_handler(running_, 0, nullptr, nullptr);
  running_ = nullptr;
}

void ReclaimNudge::nudge() {
  {
    std::lock_guard lock(mutex_);
    nudged_ = true;
  }
  nudged_changed_.notify_all();
}

bool ReclaimNudge::wait_until(const std::stop_token& stop, Clock::time_point deadline) {
  std::unique_lock lock(mutex_);
  nudged_changed_.wait_until(lock, stop, deadline, [this] { return nudged_; });
  nudged_ = false;
  return !stop.stop_requested();
}

StorageResult<FilePages> read_file_pages(Connection& connection) {
  FilePages pages;
  for (auto [sql, field] :
       {std::pair{"PRAGMA page_size", &pages.page_size}, std::pair{"PRAGMA page_count", &pages.page_count},
        std::pair{"PRAGMA freelist_count", &pages.free_pages}}) {
    auto value = query_int64(connection, sql);
    if (!value) return std::unexpected(value.error());
    *field = *value;
  }
  auto mode = query_int64(connection, "PRAGMA auto_vacuum");
  if (!mode) return std::unexpected(mode.error());
  pages.incremental = *mode == incremental_mode;
  return pages;
}

StorageResult<ReclaimOutcome> reclaim_free_pages(DatabaseHandle& handle, const ReclaimPolicy& policy,
                                                 VacuumInterrupt* interrupt, bool users_away) {
  // Looked at before this round takes the lock itself.
  const bool idle = users_away && Clock::now() - handle.last_released() >= policy.idle_before_full;
  ReclaimOutcome outcome;
  auto before = read_locked(handle);
  if (!before) return std::unexpected(before.error());
  outcome.before = outcome.after = *before;
  if (!is_due(*before, policy, idle)) return outcome;

  const auto started = Clock::now();
  outcome.way = before->incremental ? ReclaimWay::incremental : ReclaimWay::full;
  auto reclaimed = before->incremental ? vacuum_in_steps(handle, policy, interrupt) : vacuum_in_full(handle, interrupt);
  if (!reclaimed) return std::unexpected(reclaimed.error());
  // A stop leaves the log to the next round: the program is leaving.
  if (interrupt != nullptr && interrupt->interrupted()) return outcome;
  if (auto folded = fold_in_log(handle); !folded) return std::unexpected(folded.error());
  auto after = read_locked(handle);
  if (!after) return std::unexpected(after.error());
  outcome.after = *after;
  outcome.took = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - started);
  return outcome;
}

std::string describe_reclaim(const ReclaimOutcome& outcome) {
  return fmt::format("Database vacuum ({}): {:.1f} MB to {:.1f} MB in {} ms",
                     outcome.way == ReclaimWay::full ? "full" : "incremental", megabytes(outcome.before),
                     megabytes(outcome.after), outcome.took.count());
}

FreePageReclaimer::FreePageReclaimer(std::shared_ptr<DatabaseHandle> handle, ReclaimPolicy policy,
                                     Clock::duration first_round, Clock::duration between_rounds,
                                     std::function<bool()> users_away, std::shared_ptr<ReclaimNudge> nudge)
    : handle_(std::move(handle)),
      policy_(policy),
      first_round_(first_round),
      between_rounds_(between_rounds),
      users_away_(std::move(users_away)),
      nudge_(nudge != nullptr ? std::move(nudge) : std::make_shared<ReclaimNudge>()),
      thread_("bm-db-reclaim", [this](std::stop_token stop) { run(stop); }) {}

void FreePageReclaimer::stop() {
  interrupt_.interrupt();
  thread_.request_stop();
  thread_.join();
}

void FreePageReclaimer::run(const std::stop_token& stop) {
  auto next = Clock::now() + first_round_;
  while (true) {
    if (!nudge_->wait_until(stop, next)) return;
    auto outcome = reclaim_free_pages(*handle_, policy_, &interrupt_, users_away_());
    if (stop.stop_requested()) return;
    if (!outcome) {
      fmt::print(stderr, "Database vacuum failed: {}\n", format_storage_error(outcome.error()));
    } else if (outcome->way != ReclaimWay::none) {
      fmt::print(stderr, "{}\n", describe_reclaim(*outcome));
    }
    next = Clock::now() + between_rounds_;
  }
}

}  // namespace brindlemoor::storage
