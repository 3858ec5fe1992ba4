#pragma once
// What the black box keeps of its events besides their text: their count and
// estimated bytes per workspace and day (`events_usage`), and their times by
// workspace (`events_times`, keyed by workspace, time and sequence). Triggers
// keep both, as every writer of `events` (the recorder, a clean-up, the
// workspace deletion that clears workspace_id) goes through them.
//
// A database that had neither gets them empty at its opening: the events
// already there wait below a watermark and are counted after the start, in
// batches (fill_blackbox_usage). Counting a year of events, and sorting
// their times, would keep the first start waiting for seconds.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "storage/engine/database.hpp"

namespace brindlemoor::storage {

inline constexpr std::string_view events_usage_table = "events_usage";
inline constexpr std::string_view events_times_table = "events_times";

// The estimated size of one row: the bytes of its seven text columns, read
// from the row named `row` ("new", "old" or "events").
std::string event_size_sql(std::string_view row);

// The key of `events_times` for a workspace id that may be null: a workspace
// id is never empty, so the empty key stands for none.
std::string times_workspace_key_sql(std::string_view workspace_id);

// Creates the counts, the times and their triggers when they are missing,
// the events already there left waiting for fill_blackbox_usage; changes
// nothing otherwise. What a build before kept instead (the counts made at
// its opening, an index on the events' workspace and time) is dropped.
StorageResult<void> ensure_blackbox_usage(Connection& connection);

// Drops the counts, the times and their triggers, for ensure_blackbox_usage
// to make them again from the events.
StorageResult<void> drop_blackbox_usage(Connection& connection);

// The sequence below which events are not counted yet; none once every
// event is.
StorageResult<std::optional<std::int64_t>> blackbox_usage_waiting_below(Connection& connection);

// Counts the newest `events` events still waiting, in one transaction of
// its own; true once none waits.
StorageResult<bool> fill_blackbox_usage(Connection& connection, std::int64_t events);

}  // namespace brindlemoor::storage
