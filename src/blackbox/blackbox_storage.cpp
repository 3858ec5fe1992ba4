#include "blackbox/blackbox_storage.hpp"

#include <algorithm>
#include <limits>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "events/blackbox_event_store.hpp"
#include "storage/blackbox_search/blackbox_indexes.hpp"
#include "storage/blackbox_search/blackbox_search_filler.hpp"
#include "storage/blackbox_search/blackbox_usage.hpp"
#include "storage/blackbox_search/search_parts.hpp"
#include "storage/engine/batch_pace.hpp"
#include "storage/engine/checkpoints_aside.hpp"
#include "storage/engine/query_value.hpp"
#include "storage/engine/unsynced_commits.hpp"
#include "storage/preferences/load_runtime_preferences.hpp"
#include "storage/tables/runtime_meta.hpp"
#include "support/text/time_text.hpp"

namespace brindlemoor::blackbox {
namespace {

using storage::StorageResult;
using Millis = std::chrono::sys_time<std::chrono::milliseconds>;

constexpr std::int64_t millis_per_day = 86'400'000;

// The kept counts give each workspace's count and bytes; its oldest and
// newest times come from the kept times, one look each. Grouped by
// workspace, largest count first.
std::string usage_query() {
  const std::string key = storage::times_workspace_key_sql("events_usage.workspace_id");
  return fmt::format(
      "SELECT workspace_id, SUM(event_count), SUM(estimated_bytes), (SELECT MIN(occurred_at) FROM events_times "
      "WHERE workspace_key = {0}), (SELECT MAX(occurred_at) FROM events_times WHERE workspace_key = {0}) FROM "
      "events_usage GROUP BY workspace_id ORDER BY SUM(event_count) DESC, workspace_id ASC",
      key);
}

// The clean-up deletes in batches of about 20 ms, each in a transaction of
// its own, and lets a waiting command in between two: a year of history
// would hold the lock for minutes in one. An event's removal also takes its
// text out of both search indexes, so its cost is measured, not assumed.
constexpr std::int64_t cleanup_first_batch = 200;
constexpr std::int64_t cleanup_most_batch = 5000;
constexpr auto cleanup_step = std::chrono::milliseconds(20);
constexpr auto cleanup_give_way = std::chrono::milliseconds(100);

// The workspaces (a null one among them) that have events of a day not after
// the cut-off's: every event before the cut-off is of such a day.
StorageResult<std::vector<std::optional<std::string>>> workspaces_with_events_before(storage::DatabaseHandle& database,
                                                                                     const std::string& cutoff) {
  auto db = storage::lock_database(database);
  if (!db) return std::unexpected(std::move(db.error()));
  auto rows = db->connection().prepare(
      fmt::format("SELECT DISTINCT workspace_id FROM {} WHERE day <= substr(?, 1, 10)", storage::events_usage_table));
  if (!rows) return std::unexpected(std::move(rows.error()));
  if (auto bound = rows->bind_all(cutoff); !bound) return std::unexpected(std::move(bound.error()));
  std::vector<std::optional<std::string>> workspaces;
  while (true) {
    auto more = rows->step();
    if (!more) return std::unexpected(std::move(more.error()));
    if (!*more) return workspaces;
    auto workspace = rows->optional_text(0);
    if (!workspace) return std::unexpected(std::move(workspace.error()));
    workspaces.push_back(std::move(*workspace));
  }
}

// The events read at a time, in order, for the first one at or after a
// cut-off: each look reads that many rows under the lock.
constexpr std::int64_t kept_look_events = 10'000;

// The lowest sequence of an event at or after the cut-off, looked for in
// the order of the sequence below the newest search part (which is never
// let go), from the lowest on, in steps; none is then that part's low, read
// first. Events recorded meanwhile are numbered at or above it.
StorageResult<std::int64_t> lowest_kept_sequence(storage::DatabaseHandle& database, const std::string& cutoff) {
  std::int64_t end = 0;
  std::optional<std::int64_t> from;
  {
    auto db = storage::lock_database(database);
    if (!db) return std::unexpected(std::move(db.error()));
    auto newest = storage::newest_search_part_low(db->connection());
    auto lowest = storage::query_first_int64(db->connection(), "SELECT MIN(sequence) FROM events");
    if (!newest) return std::unexpected(std::move(newest.error()));
    if (!lowest) return std::unexpected(std::move(lowest.error()));
    end = *newest;
    from = *lowest;
  }
  for (std::int64_t at = from.value_or(end); at < end;) {
    if (database.stop_token().stop_requested()) return std::unexpected(storage::StorageError::busy());
    const std::int64_t to = at + std::min(kept_look_events, end - at);
    {
      auto db = storage::lock_database(database);
      if (!db) return std::unexpected(std::move(db.error()));
      auto kept = storage::query_first_int64(
          db->connection(),
          "SELECT sequence FROM events WHERE sequence >= ? AND sequence < ? AND occurred_at >= ? ORDER BY sequence "
          "LIMIT 1",
          at, to, cutoff);
      if (!kept) return std::unexpected(std::move(kept.error()));
      if (*kept) return **kept;
    }
    at = to;
    static_cast<void>(storage::let_waiting_in(database, database.stop_token(), cleanup_give_way));
  }
  return end;
}

// The search parts that hold only events before the cut-off let go before
// those events are deleted: the deletes then touch only the parts that keep
// some, and the others are dropped whole, in steps. The low of the oldest
// part still used: the events below it are in no part used.
StorageResult<std::int64_t> detach_old_search_parts(storage::DatabaseHandle& database, const std::string& cutoff) {
  auto kept = lowest_kept_sequence(database, cutoff);
  if (!kept) return std::unexpected(std::move(kept.error()));
  return storage::with_immediate_transaction(database, [&](storage::Connection& connection) {
    return storage::detach_blackbox_search_parts(connection, *kept);
  });
}

// Steps of `step(connection)` until one answers that the work is done, each
// in a transaction of its own with a waiting command let in between two.
template <class Step>
StorageResult<void> until_done(storage::DatabaseHandle& database, storage::CheckpointsAside& checkpoints, Step step) {
  while (true) {
    if (database.stop_token().stop_requested()) return std::unexpected(storage::StorageError::busy());
    auto done = storage::with_unsynced_transaction(database, step);
    if (!done) return std::unexpected(std::move(done.error()));
    if (*done) return {};
    checkpoints.after_step();
    static_cast<void>(storage::let_waiting_in(database, database.stop_token(), cleanup_give_way));
  }
}

// The tables of the detached search parts, a batch of rows at a time.
StorageResult<void> drop_in_steps(storage::DatabaseHandle& database, storage::CheckpointsAside& checkpoints) {
  storage::SearchPartDropPace pace(cleanup_step);
  return until_done(database, checkpoints, [&](storage::Connection& connection) {
    return storage::drop_detached_search_part_step(connection, pace);
  });
}

StorageResult<BlackboxEventTotals> read_totals(const storage::Statement& row, int first) {
  auto count = row.int64(first);
  auto bytes = row.int64(first + 1);
  auto oldest = row.optional_text(first + 2);
  auto newest = row.optional_text(first + 3);
  if (!count) return std::unexpected(std::move(count.error()));
  if (!bytes) return std::unexpected(std::move(bytes.error()));
  if (!oldest) return std::unexpected(std::move(oldest.error()));
  if (!newest) return std::unexpected(std::move(newest.error()));
  return BlackboxEventTotals{*count, *bytes, std::move(*oldest), std::move(*newest)};
}

StorageResult<std::vector<BlackboxWorkspaceUsage>> read_workspace_usage(storage::Connection& connection) {
  auto rows = connection.prepare(usage_query());
  if (!rows) return std::unexpected(std::move(rows.error()));
  std::vector<BlackboxWorkspaceUsage> usage;
  while (true) {
    auto more = rows->step();
    if (!more) return std::unexpected(std::move(more.error()));
    if (!*more) return usage;
    auto workspace_id = rows->optional_text(0);
    if (!workspace_id) return std::unexpected(std::move(workspace_id.error()));
    auto totals = read_totals(*rows, 1);
    if (!totals) return std::unexpected(std::move(totals.error()));
    usage.push_back({std::move(*workspace_id), std::move(*totals)});
  }
}

StorageResult<std::vector<BlackboxWorkspaceUsage>> load_workspace_usage(storage::DatabaseHandle& database) {
  auto db = storage::lock_database(database);
  if (!db) return std::unexpected(std::move(db.error()));
  return read_workspace_usage(db->connection());
}

// The whole log: the sum of the workspaces' figures.
BlackboxEventTotals sum_of(const std::vector<BlackboxWorkspaceUsage>& usage) {
  BlackboxEventTotals totals;
  for (const auto& group : usage) {
    totals.event_count += group.totals.event_count;
    totals.estimated_bytes += group.totals.estimated_bytes;
    if (group.totals.oldest && (!totals.oldest || *group.totals.oldest < *totals.oldest)) {
      totals.oldest = group.totals.oldest;
    }
    if (group.totals.newest && (!totals.newest || *group.totals.newest > *totals.newest)) {
      totals.newest = group.totals.newest;
    }
  }
  return totals;
}

// The events before a cut-off: every day before the cut-off's day (its
// first ten bytes) from the kept counts, and the events of that day before
// the cut-off one by one, per workspace through the kept times. The first
// part's days sort before the cut-off whatever follows in their texts; every
// event of the second part has the cut-off's day.
constexpr std::string_view before_cutoff_sql =
    "SELECT (SELECT COALESCE(SUM(event_count),0) FROM events_usage WHERE day < ?1) + (SELECT COUNT(*) FROM days "
    "JOIN events_times ON events_times.workspace_key = days.workspace_key AND events_times.occurred_at >= ?1 AND "
    "events_times.occurred_at < ?2), (SELECT "
    "COALESCE(SUM(estimated_bytes),0) FROM events_usage WHERE day < ?1) + (SELECT COALESCE(SUM({0}),0) FROM days "
    "JOIN events_times ON events_times.workspace_key = days.workspace_key AND events_times.occurred_at >= ?1 AND "
    "events_times.occurred_at < ?2 JOIN events ON events.sequence = events_times.sequence), (SELECT MIN((SELECT "
    "MIN(occurred_at) FROM events_times WHERE workspace_key = seen.workspace_key AND occurred_at < ?2)) FROM seen), "
    "(SELECT MAX((SELECT MAX(occurred_at) FROM events_times WHERE workspace_key = seen.workspace_key AND "
    "occurred_at < ?2)) FROM seen)";

std::string before_cutoff_query() {
  const std::string key = storage::times_workspace_key_sql("workspace_id");
  return fmt::format(
      "WITH days AS (SELECT {0} AS workspace_key FROM events_usage WHERE day = ?1), seen AS (SELECT DISTINCT {0} AS "
      "workspace_key FROM events_usage) {1}",
      key, fmt::format(fmt::runtime(before_cutoff_sql), storage::event_size_sql("events")));
}

// One batch of the events that `remove(connection, rows, deadline)` deletes,
// its deadline taken once the lock is held.
template <class Remove>
StorageResult<storage::RowsDeleted> delete_batch(storage::DatabaseHandle& database, const storage::BatchPace& pace,
                                                 Remove& remove) {
  return storage::with_unsynced_transaction(
      database, [&](storage::Connection& connection) -> StorageResult<storage::RowsDeleted> {
        const auto deadline = pace.deadline_from(std::chrono::steady_clock::now());
        if (auto paused = storage::pause_blackbox_search_merges(connection); !paused) {
          return std::unexpected(std::move(paused.error()));
        }
        auto deleted = remove(connection, pace.rows(), deadline);
        if (!deleted) return deleted;
        if (auto resumed = storage::resume_blackbox_search_merges(connection); !resumed) {
          return std::unexpected(std::move(resumed.error()));
        }
        return deleted;
      });
}

// Batches of what `remove` deletes until none is left, each sized by `pace`,
// the pace of those before it; the number removed.
template <class Remove>
StorageResult<std::int64_t> delete_in_batches(storage::DatabaseHandle& database, storage::CheckpointsAside& checkpoints,
                                              storage::BatchPace& pace, Remove remove) {
  std::int64_t removed = 0;
  while (true) {
    if (database.stop_token().stop_requested()) return std::unexpected(storage::StorageError::busy());
    const auto started = std::chrono::steady_clock::now();
    auto deleted = delete_batch(database, pace, remove);
    if (!deleted) return std::unexpected(std::move(deleted.error()));
    pace.took(std::chrono::steady_clock::now() - started);
    removed += deleted->deleted;
    checkpoints.after_step();
    if (deleted->none_left) return removed;
    static_cast<void>(storage::let_waiting_in(database, database.stop_token(), cleanup_give_way));
  }
}

// The merges of the search indexes that the batches put off, in steps of
// about the batches' time, each in a transaction of its own with a waiting
// command let in between two.
StorageResult<void> merge_in_steps(storage::DatabaseHandle& database, storage::CheckpointsAside& checkpoints) {
  return until_done(database, checkpoints, [&](storage::Connection& connection) {
    return storage::merge_blackbox_search(connection, std::chrono::steady_clock::now() + cleanup_step);
  });
}

// The events of an older build's database that the fill after the start
// has not counted yet, counted now in batches: the counts and times are
// read whole, never in part.
StorageResult<void> count_waiting_events(storage::DatabaseHandle& database) {
  return storage::fill_to_the_end(database, storage::fill_blackbox_usage);
}

StorageResult<BlackboxEventTotals> load_totals_before(storage::DatabaseHandle& database, const std::string& cutoff) {
  auto db = storage::lock_database(database);
  if (!db) return std::unexpected(std::move(db.error()));
  auto row = db->connection().prepare(before_cutoff_query());
  if (!row) return std::unexpected(std::move(row.error()));
  if (auto bound = row->bind_all(cutoff.substr(0, 10), cutoff); !bound)
    return std::unexpected(std::move(bound.error()));
  auto stepped = row->step();
  if (!stepped) return std::unexpected(std::move(stepped.error()));
  return read_totals(*row, 0);
}

}  // namespace

StorageResult<std::optional<std::int64_t>> read_retention_days(storage::DatabaseHandle& database) {
  auto settings = storage::load_runtime_preferences(database);
  if (!settings) return std::unexpected(std::move(settings.error()));
  const auto blackbox = settings->find("blackbox");
  if (blackbox == settings->end() || !blackbox->is_object()) return std::optional<std::int64_t>();
  const auto days = blackbox->find("retentionDays");
  if (days == blackbox->end() || !days->is_number_integer()) return std::optional<std::int64_t>();
  if (days->is_number_unsigned() &&
      days->get<std::uint64_t>() > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
    return std::optional<std::int64_t>();
  }
  return std::optional<std::int64_t>(days->get<std::int64_t>());
}

std::string blackbox_retention_cutoff(std::int64_t period_days, std::chrono::system_clock::time_point now) {
  using namespace std::chrono;
  static const std::int64_t earliest = Millis{sys_days{year{0} / January / 1}}.time_since_epoch().count();
  static const std::int64_t latest =
      (Millis{sys_days{year{9999} / December / 31}} + days{1} - milliseconds{1}).time_since_epoch().count();
  const std::int64_t now_millis = floor<milliseconds>(now).time_since_epoch().count();
  std::int64_t span = 0;
  std::int64_t cutoff = 0;
  // A cut-off beyond the 64-bit range lies far beyond either end as well.
  if (__builtin_mul_overflow(period_days, millis_per_day, &span) || __builtin_sub_overflow(now_millis, span, &cutoff)) {
    cutoff = period_days > 0 ? earliest : latest;
  }
  return support::rfc3339_utc_millis(Millis{milliseconds{std::clamp(cutoff, earliest, latest)}});
}

std::string blackbox_retention_cutoff(std::int64_t days) {
  return blackbox_retention_cutoff(days, std::chrono::system_clock::now());
}

StorageResult<BlackboxEventTotals> load_blackbox_event_totals(storage::DatabaseHandle& database,
                                                              const std::optional<std::string>& cutoff) {
  if (auto counted = count_waiting_events(database); !counted) return std::unexpected(std::move(counted.error()));
  if (cutoff) return load_totals_before(database, *cutoff);
  auto usage = load_workspace_usage(database);
  if (!usage) return std::unexpected(std::move(usage.error()));
  return sum_of(*usage);
}

StorageResult<BlackboxStorageDiagnostics> load_blackbox_storage_diagnostics(storage::DatabaseHandle& database) {
  BlackboxStorageDiagnostics diagnostics;
  auto days = read_retention_days(database);
  if (!days) return std::unexpected(std::move(days.error()));
  diagnostics.retention_days = *days;
  // The totals are the usage groups' sum, read under one hold of the lock
  // with them; the events still waiting are counted once, for both reads.
  if (auto counted = count_waiting_events(database); !counted) return std::unexpected(std::move(counted.error()));
  auto usage = load_workspace_usage(database);
  if (!usage) return std::unexpected(std::move(usage.error()));
  diagnostics.totals = sum_of(*usage);
  diagnostics.workspace_usage = std::move(*usage);
  if (*days) {
    auto eligible = load_totals_before(database, blackbox_retention_cutoff(**days));
    if (!eligible) return std::unexpected(std::move(eligible.error()));
    diagnostics.eligible_bytes = eligible->estimated_bytes;
    diagnostics.eligible_event_count = eligible->event_count;
  }
  auto last_cleanup = storage::read_runtime_meta(database, storage::meta_keys::blackbox_last_cleanup_at);
  if (!last_cleanup) return std::unexpected(std::move(last_cleanup.error()));
  diagnostics.last_cleanup_at = std::move(*last_cleanup);
  return diagnostics;
}

StorageResult<BlackboxCleanupResult> cleanup_blackbox_history(storage::DatabaseHandle& database) {
  auto days = read_retention_days(database);
  if (!days) return std::unexpected(std::move(days.error()));
  BlackboxCleanupResult result;
  if (!*days) {
    result.finished_at = support::now_rfc3339();
    return result;
  }

  const std::string cutoff = blackbox_retention_cutoff(**days);
  // Taken before the deletion, without holding the lock across both: an
  // event recorded in between may be deleted without being counted.
  auto estimate = load_blackbox_event_totals(database, cutoff);
  if (!estimate) return std::unexpected(std::move(estimate.error()));
  auto workspaces = workspaces_with_events_before(database, cutoff);
  if (!workspaces) return std::unexpected(std::move(workspaces.error()));
  auto used_from = detach_old_search_parts(database, cutoff);
  if (!used_from) return std::unexpected(std::move(used_from.error()));
  storage::CheckpointsAside checkpoints(database);
  // The events of the parts let go first, by their sequence: they cost no
  // index's work, and a pace set by them would overrun on the others.
  if (*used_from != storage::first_part_low) {
    storage::BatchPace pace(cleanup_first_batch, cleanup_most_batch, cleanup_step);
    auto deleted = delete_in_batches(
        database, checkpoints, pace, [&](storage::Connection& connection, std::int64_t rows, auto deadline) {
          return events::blackbox_event_store::delete_batch_below(connection, *used_from, cutoff, rows, deadline);
        });
    if (!deleted) return std::unexpected(std::move(deleted.error()));
    result.deleted_events += *deleted;
  }
  storage::BatchPace pace(cleanup_first_batch, cleanup_most_batch, cleanup_step);
  for (const auto& workspace : *workspaces) {
    auto deleted = delete_in_batches(
        database, checkpoints, pace, [&](storage::Connection& connection, std::int64_t rows, auto deadline) {
          return events::blackbox_event_store::delete_batch_before(connection, workspace, cutoff, rows, deadline);
        });
    if (!deleted) return std::unexpected(std::move(deleted.error()));
    result.deleted_events += *deleted;
  }
  // Also what an earlier clean-up, stopped on its way, left to drop.
  if (auto dropped = drop_in_steps(database, checkpoints); !dropped) return std::unexpected(std::move(dropped.error()));
  if (result.deleted_events > 0) {
    if (auto merged = merge_in_steps(database, checkpoints); !merged) return std::unexpected(std::move(merged.error()));
  }
  // The time the clean-up ended, noted once the last batch is gone.
  result.finished_at = support::now_rfc3339();
  auto noted = storage::with_immediate_transaction(database, [&](storage::Connection& connection) {
    return storage::write_runtime_meta(connection, storage::meta_keys::blackbox_last_cleanup_at, result.finished_at);
  });
  if (!noted) return std::unexpected(std::move(noted.error()));
  result.estimated_bytes_reclaimed = estimate->estimated_bytes;
  return result;
}

}  // namespace brindlemoor::blackbox
