#pragma once
// The newest tasks with everything shown about them, read in a fixed number of
// statements whatever the number of tasks and runs.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "records/run_records.hpp"
#include "storage/database.hpp"

namespace brindlemoor::storage {

inline constexpr std::int64_t recent_tasks_limit = 500;
inline constexpr std::size_t run_output_chunks_limit = 300;  // newest per run
inline constexpr std::size_t run_events_limit = 500;         // newest per run

// How the runs' event payloads are read: parsed, or kept as their stored text
// where that is already the compact form, for an answer that copies them (see
// decode_run_event_row_keeping_payload_text).
enum class EventPayloads : std::uint8_t { parsed, stored_text };

// The newest tasks (by created_at), newest first, each with its runs in the
// order they were created; each run with its newest output chunks and events
// in ascending sequence and its verification with its checks. Takes the
// database lock itself, so the caller must not hold it. Nothing partial is
// returned: any row that does not decode fails the whole load (Sqlite).
StorageResult<std::vector<runs::AgentTask>> load_recent_tasks_batch(DatabaseHandle& handle,
                                                                    EventPayloads payloads = EventPayloads::parsed);
// The same under the caller's lock.
StorageResult<std::vector<runs::AgentTask>> load_recent_tasks_batch(Connection& connection,
                                                                    EventPayloads payloads = EventPayloads::parsed);

}  // namespace brindlemoor::storage
