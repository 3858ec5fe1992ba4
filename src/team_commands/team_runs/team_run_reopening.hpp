#pragma once
// Sending a stopped team run back to work: the items to redo are queued
// afresh, the run is stored `executing` again and its execution thread
// picks up every queued item while completed ones stay as they are. Review
// rejection and the retry of a blocked run both end this way.

#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "core/application_state.hpp"
#include "events/blackbox_recorder.hpp"
#include "ipc/command_error.hpp"
#include "teams/team_run_records.hpp"
#include "workspaces/records/workspace_summary.hpp"

namespace brindlemoor::team_commands {

// The item waits to be dispatched again with no trace of its last attempt.
void requeue_team_work_item(teams::TeamWorkItemSummary& item);

// What the reopened run is stored with and the event that records it.
struct TeamRunReopening {
  std::vector<teams::TeamWorkItemSummary> work_items;
  std::string event_type;
  std::string event_summary;
  std::vector<events::BlackboxField> event_pairs;
};

// Stores the run `executing` with the new items and no error, final summary
// or completion (every other column kept), records the event, starts the
// execution thread and answers with the workspace's snapshot. A thread that
// cannot start is OPERATION_FAILED, with the run ended as the execution
// start leaves it.
std::expected<std::string, ipc::CommandError> reopen_team_run(const core::ApplicationState& state,
                                                              const teams::TeamRunSummary& run,
                                                              const workspaces::WorkspaceSummary& workspace,
                                                              TeamRunReopening reopening);

}  // namespace brindlemoor::team_commands
