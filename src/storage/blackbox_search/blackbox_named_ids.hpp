#pragma once
// The runs and tasks that each black-box event names in its payload (runId,
// previousRunId and replacementRunId name runs, taskId a task), kept keyed by
// the name so that the timeline finds a run's or a task's events without
// reading every payload. Triggers write them with each event, as they do the
// search indexes; the events a database held before are added after the
// start, in batches, newest first.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "storage/engine/database.hpp"

namespace brindlemoor::storage {

inline constexpr std::string_view events_named_ids_table = "events_named_ids";

// The kinds of name an event's row in events_named_ids holds.
inline constexpr int named_run = 0;
inline constexpr int named_task = 1;

// Creates the table, its fill mark and its triggers when they are missing;
// changes nothing otherwise. The events already there wait for
// fill_blackbox_named_ids.
StorageResult<void> ensure_blackbox_named_ids(Connection& connection);

// Drops them, for ensure_blackbox_named_ids to make them again from the events.
StorageResult<void> drop_blackbox_named_ids(Connection& connection);

// The sequence below which events still wait for the fill; none once the
// table holds the names of every event.
StorageResult<std::optional<std::int64_t>> blackbox_named_ids_waiting_below(Connection& connection);

// Adds the names of the newest `events` events still waiting, in one
// transaction of its own; true once none waits.
StorageResult<bool> fill_blackbox_named_ids(Connection& connection, std::int64_t events);

}  // namespace brindlemoor::storage
