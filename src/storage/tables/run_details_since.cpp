#include "storage/tables/run_details_since.hpp"

#include <vector>

namespace brindlemoor::storage {

// A run whose details_revision did not move has the output and events read
// before (see RunMarks). Anything else is read again, which the budgets of
// what a run shows keep small.
StorageResult<void> attach_run_output_and_events_since(Connection& connection, std::span<RunReadAgain> runs,
                                                       EventPayloads payloads) {
  std::vector<runs::AgentRun*> unread;
  for (auto& run : runs) {
    if (run.marks->details != run.was_marks->details) {
      run.run->output.clear();
      run.run->events.clear();
      run.output_kept = 0;
      run.events_kept = 0;
      unread.push_back(run.run);
      continue;
    }
    run.run->output = run.was->output;
    run.run->events = run.was->events;
    run.output_kept = run.was->output.size();
    run.events_kept = run.was->events.size();
  }
  return attach_run_output_and_events(connection, unread, payloads);
}

}  // namespace brindlemoor::storage
