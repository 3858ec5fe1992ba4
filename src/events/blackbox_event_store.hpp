#pragma once
// Every statement that writes the black box's `events` table: the recorder's
// inserts, numbered after the whole log's highest sequence, and the retention
// clean-up's removal of a workspace's oldest events a batch at a time. The
// search indexes and kept counts follow through their triggers.

#include <chrono>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "storage/engine/database.hpp"
#include "storage/engine/delete_each.hpp"

namespace brindlemoor::events::blackbox_event_store {

// One event's columns as they are stored.
struct EventRow {
  std::string_view id;
  std::string_view occurred_at;
  std::string_view type;
  std::string_view source;
  std::string_view summary;
  std::string_view payload_text;
};

// The sequence the next event takes: one after the whole log's highest (and
// never below the newest search part's first), which only the caller's
// transaction moves until it ends.
storage::StorageResult<std::int64_t> next_sequence(storage::Connection& connection);

// One event under `workspace_id`, numbered `sequence`.
storage::StorageResult<void> insert_event(storage::Connection& connection,
                                          const std::optional<std::string>& workspace_id, std::int64_t sequence,
                                          const EventRow& row);

// Events of one workspace numbered from `first` on, in their order.
storage::StorageResult<void> insert_events(storage::Connection& connection,
                                           const std::optional<std::string>& workspace_id,
                                           std::span<const EventRow> rows, std::int64_t first);

// At most `limit` of a workspace's events that occurred before `cutoff`,
// found through the kept times, which hold every event once the counts'
// fill is done, removed one at a time until `deadline` has passed.
storage::StorageResult<storage::RowsDeleted> delete_batch_before(storage::Connection& connection,
                                                                 const std::optional<std::string>& workspace_id,
                                                                 std::string_view cutoff, std::int64_t limit,
                                                                 std::chrono::steady_clock::time_point deadline);

// At most `limit` of the events numbered below `below` that occurred before
// `cutoff`, lowest first, removed the same way.
storage::StorageResult<storage::RowsDeleted> delete_batch_below(storage::Connection& connection, std::int64_t below,
                                                                std::string_view cutoff, std::int64_t limit,
                                                                std::chrono::steady_clock::time_point deadline);

}  // namespace brindlemoor::events::blackbox_event_store
