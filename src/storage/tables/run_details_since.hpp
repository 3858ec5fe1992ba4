#pragma once
// A recent run's output and events read again after a commit, reading only
// the runs whose rows the commit changed.

#include <cstddef>
#include <span>

#include "records/run_records.hpp"
#include "storage/engine/database.hpp"
#include "storage/tables/lifecycle_batch.hpp"

namespace brindlemoor::storage {

// A run of load_recent_task_outlines and the same run as an earlier read
// gave it, each with its marks.
struct RunReadAgain {
  runs::AgentRun* run;  // its output and events empty
  const RunMarks* marks;
  const runs::AgentRun* was;
  const RunMarks* was_marks;
  // Set by the read: how many of the last output chunks and events of `was`
  // the run's begin with.
  std::size_t output_kept = 0;
  std::size_t events_kept = 0;
};

// Each run's newest output chunks and events, as load_recent_tasks_batch
// reads them: taken from `was` while its details_revision stays, else read
// again. Under the caller's read transaction.
StorageResult<void> attach_run_output_and_events_since(Connection& connection, std::span<RunReadAgain> runs,
                                                       EventPayloads payloads);

}  // namespace brindlemoor::storage
