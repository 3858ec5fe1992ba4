#pragma once
// The newest tasks with everything shown about them, read by a fixed set of
// prepared statements whatever the number of tasks and runs: those of the
// tasks, runs and verifications run once, those of a run's shown output and
// events once for each run, each stepping only through the rows it shows.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "records/run_records.hpp"
#include "storage/engine/database.hpp"

namespace brindlemoor::storage {

inline constexpr std::int64_t recent_tasks_limit = 500;

// What each run shows of its output and events, whatever it stored: a run
// keeps up to 4 MiB of output and many events, and all of it in every answer
// made the snapshot grow with every run the user keeps. The run's own
// commands page through the rest.
// Output: the newest chunks within the byte budget, the oldest of them cut
// to its tail at a character boundary.
inline constexpr std::size_t run_output_chunks_limit = 300;
inline constexpr std::int64_t run_output_bytes_shown = 6'144;
// Events: the newest that fit whole in the budget (text, title and payload
// as stored); an event that alone exceeds it is not shown.
inline constexpr std::size_t run_events_limit = 12;
inline constexpr std::int64_t run_event_bytes_shown = 4'096;

// How the runs' event payloads are read: parsed, or kept as their stored text
// where that is already the compact form, for an answer that copies them (see
// decode_run_event_row_keeping_payload_text).
enum class EventPayloads : std::uint8_t { parsed, stored_text };

// The newest tasks (by created_at), newest first, each with its runs in the
// order they were created; each run with the output chunks and events it
// shows (above) in ascending sequence and its verification with its checks. Takes the
// database lock itself, so the caller must not hold it. Nothing partial is
// returned: any row that does not decode fails the whole load (Sqlite).
StorageResult<std::vector<runs::AgentTask>> load_recent_tasks_batch(DatabaseHandle& handle,
                                                                    EventPayloads payloads = EventPayloads::parsed);
// The same under the caller's lock.
StorageResult<std::vector<runs::AgentTask>> load_recent_tasks_batch(Connection& connection,
                                                                    EventPayloads payloads = EventPayloads::parsed);

// What a recent task was read from, for a reader that keeps what it made of
// it: equal marks read again give the same task. Each run's `rows` is the
// fingerprint of its row, its verification's and its checks'; `details` its
// details_revision, which every write of its output or events moves (see
// agent_run_store::move_details_revision), so that telling whether they
// moved reads the run's row alone.
struct RunMarks {
  std::string id;
  std::string rows;
  std::int64_t details = 0;
  bool operator==(const RunMarks&) const = default;
};
struct RecentTaskMarks {
  std::string rows;            // the task's own row
  std::vector<RunMarks> runs;  // in the order of the task's runs
  bool operator==(const RecentTaskMarks&) const = default;
};
struct RecentTaskOutline {
  runs::AgentTask task;  // every run without its output and events
  RecentTaskMarks marks;
};

// The tasks of load_recent_tasks_batch in its order, with their marks; the
// runs' output and events are left to attach_run_output_and_events. Under the
// caller's lock.
StorageResult<std::vector<RecentTaskOutline>> load_recent_task_outlines(Connection& connection);

// Each listed run's newest output chunks and events, as
// load_recent_tasks_batch reads them, appended to its (empty) lists.
StorageResult<void> attach_run_output_and_events(Connection& connection, std::span<runs::AgentRun* const> runs,
                                                 EventPayloads payloads);

}  // namespace brindlemoor::storage
