#include "storage/run_details_since.hpp"

#include <vector>

namespace brindlemoor::storage {

// A run's output or events whose extent did not change are the rows read
// before: the stores never rewrite a row in place, and a row stored again
// takes a new row id (see RunMarks). Anything else is read again, which the
// budgets of what a run shows keep small.
StorageResult<void> attach_run_output_and_events_since(Connection& connection, std::span<RunReadAgain> runs,
                                                       EventPayloads payloads) {
  std::vector<runs::AgentRun*> unread;
  for (auto& run : runs) {
    if (run.marks->output != run.was_marks->output || run.marks->events != run.was_marks->events) {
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
