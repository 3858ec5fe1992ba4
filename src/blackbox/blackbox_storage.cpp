#include "blackbox/blackbox_storage.hpp"

#include <algorithm>
#include <limits>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "storage/preferences/load_runtime_preferences.hpp"
#include "storage/runtime_meta.hpp"
#include "support/text/time_text.hpp"

namespace brindlemoor::blackbox {
namespace {

using storage::StorageResult;
using Millis = std::chrono::sys_time<std::chrono::milliseconds>;

constexpr std::int64_t millis_per_day = 86'400'000;

// The aggregate columns of a totals row, after the grouping column when there is one.
std::string totals_columns() {
  return fmt::format("COUNT(*),COALESCE(SUM({}),0),MIN(occurred_at),MAX(occurred_at)", event_size_expression);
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

StorageResult<std::vector<BlackboxWorkspaceUsage>> load_workspace_usage(storage::DatabaseHandle& database) {
  auto db = storage::lock_database(database);
  if (!db) return std::unexpected(std::move(db.error()));
  auto rows = db->connection().prepare(
      fmt::format("SELECT workspace_id,{} FROM events GROUP BY workspace_id ORDER BY COUNT(*) DESC, workspace_id ASC",
                  totals_columns()));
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
  auto db = storage::lock_database(database);
  if (!db) return std::unexpected(std::move(db.error()));
  auto row = db->connection().prepare(
      fmt::format("SELECT {} FROM events{}", totals_columns(), cutoff ? " WHERE occurred_at < ?" : ""));
  if (!row) return std::unexpected(std::move(row.error()));
  if (cutoff) {
    if (auto bound = row->bind(1, *cutoff); !bound) return std::unexpected(std::move(bound.error()));
  }
  auto stepped = row->step();
  if (!stepped) return std::unexpected(std::move(stepped.error()));
  return read_totals(*row, 0);
}

StorageResult<BlackboxStorageDiagnostics> load_blackbox_storage_diagnostics(storage::DatabaseHandle& database) {
  BlackboxStorageDiagnostics diagnostics;
  auto days = read_retention_days(database);
  if (!days) return std::unexpected(std::move(days.error()));
  diagnostics.retention_days = *days;
  auto totals = load_blackbox_event_totals(database, std::nullopt);
  if (!totals) return std::unexpected(std::move(totals.error()));
  diagnostics.totals = std::move(*totals);
  if (*days) {
    auto eligible = load_blackbox_event_totals(database, blackbox_retention_cutoff(**days));
    if (!eligible) return std::unexpected(std::move(eligible.error()));
    diagnostics.eligible_bytes = eligible->estimated_bytes;
    diagnostics.eligible_event_count = eligible->event_count;
  }
  auto usage = load_workspace_usage(database);
  if (!usage) return std::unexpected(std::move(usage.error()));
  diagnostics.workspace_usage = std::move(*usage);
  auto last_cleanup = storage::read_runtime_meta(database, storage::meta_keys::blackbox_last_cleanup_at);
  if (!last_cleanup) return std::unexpected(std::move(last_cleanup.error()));
  diagnostics.last_cleanup_at = std::move(*last_cleanup);
  return diagnostics;
}

StorageResult<BlackboxCleanupResult> cleanup_blackbox_history(storage::DatabaseHandle& database) {
  auto days = read_retention_days(database);
  if (!days) return std::unexpected(std::move(days.error()));
  BlackboxCleanupResult result{.finished_at = support::now_rfc3339()};
  if (!*days) return result;

  const std::string cutoff = blackbox_retention_cutoff(**days);
  // Taken before the deletion, without holding the lock across both: an
  // event recorded in between may be deleted without being counted.
  auto estimate = load_blackbox_event_totals(database, cutoff);
  if (!estimate) return std::unexpected(std::move(estimate.error()));
  auto deleted = storage::with_immediate_transaction(
      database, [&](storage::Connection& connection) -> StorageResult<std::int64_t> {
        auto removed = connection.execute("DELETE FROM events WHERE occurred_at < ?", cutoff);
        if (!removed) return removed;
        if (auto noted = storage::write_runtime_meta(connection, storage::meta_keys::blackbox_last_cleanup_at,
                                                     result.finished_at);
            !noted) {
          return std::unexpected(std::move(noted.error()));
        }
        return removed;
      });
  if (!deleted) return std::unexpected(std::move(deleted.error()));
  result.deleted_events = *deleted;
  result.estimated_bytes_reclaimed = estimate->estimated_bytes;
  return result;
}

}  // namespace brindlemoor::blackbox
