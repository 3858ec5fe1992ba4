#pragma once
// How much the black box holds, what a clean-up would remove, and the
// clean-up itself: events older than the retention period are deleted and
// the time of the clean-up is kept under `blackbox_last_cleanup_at`.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "storage/blackbox_search/blackbox_usage.hpp"
#include "storage/engine/database.hpp"

namespace brindlemoor::blackbox {

// The estimated size of one row of `events`: the bytes of its seven text columns.
inline const std::string event_size_expression = storage::event_size_sql("events");

struct BlackboxEventTotals {
  std::int64_t event_count = 0;
  std::int64_t estimated_bytes = 0;
  std::optional<std::string> oldest;
  std::optional<std::string> newest;
};

struct BlackboxWorkspaceUsage {
  std::optional<std::string> workspace_id;
  BlackboxEventTotals totals;
};

struct BlackboxStorageDiagnostics {
  std::int64_t eligible_bytes = 0;
  std::int64_t eligible_event_count = 0;
  BlackboxEventTotals totals;
  std::optional<std::string> last_cleanup_at;
  std::optional<std::int64_t> retention_days;
  std::vector<BlackboxWorkspaceUsage> workspace_usage;  // largest count first
};

struct BlackboxCleanupResult {
  std::int64_t deleted_events = 0;
  std::int64_t estimated_bytes_reclaimed = 0;
  std::string finished_at;
};

// `retentionDays` of the effective settings; none when it is not set or not
// a signed 64-bit integer.
storage::StorageResult<std::optional<std::int64_t>> read_retention_days(storage::DatabaseHandle& database);

// `now` less the period, as timestamp text. A cut-off beyond the years that
// the text can order (0000 to 9999) is held at the nearest end of them, so a
// vast negative period still makes every event older than the cut-off.
std::string blackbox_retention_cutoff(std::int64_t days, std::chrono::system_clock::time_point now);
std::string blackbox_retention_cutoff(std::int64_t days);

// All events, or those stamped strictly before the cut-off.
storage::StorageResult<BlackboxEventTotals> load_blackbox_event_totals(storage::DatabaseHandle& database,
                                                                       const std::optional<std::string>& cutoff);

storage::StorageResult<BlackboxStorageDiagnostics> load_blackbox_storage_diagnostics(
    storage::DatabaseHandle& database);

// Without a retention period nothing is deleted or written. Busy once the
// handle's stop was asked for, between two batches: the events deleted stay
// deleted, the finish time is not noted, and the next clean-up goes on.
storage::StorageResult<BlackboxCleanupResult> cleanup_blackbox_history(storage::DatabaseHandle& database);

}  // namespace brindlemoor::blackbox
