#pragma once
// The canonical events of agent runs, numbered per run and bounded.

#include <cstddef>
#include <cstdint>

#include "records/event_records.hpp"
#include "storage/database.hpp"

namespace brindlemoor::events {

inline constexpr std::int64_t run_events_kept = 500;
inline constexpr std::size_t stored_payload_entries = 96;

// Stores the event as its run's next one, in one immediate transaction, and
// trims the run to its last 500 events. Gives the event as stored: numbered,
// title cut to 512 and text to 2,000,000 characters, the payload reduced to
// its 96 smallest keys. An empty id or run id is refused before the database
// is touched (InvalidInput); a payload that cannot be written is DataInvalid.
storage::StorageResult<CanonicalEvent> append_run_events(storage::DatabaseHandle& database,
                                                         const CanonicalEvent& event);

}  // namespace brindlemoor::events
