#pragma once
// The workers of one execution wave: one thread per work item, at most the
// team's limit at a time, each launching its item's agent run and waiting
// for its end. The dispatch returns once every started worker has reported
// and ended; it starts nothing more once the run is cancelled.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "core/application_state.hpp"
#include "records/run_records.hpp"
#include "team_commands/team_runs/running_team_runs.hpp"
#include "workspaces/records/workspace_summary.hpp"

namespace brindlemoor::team_commands {

inline constexpr std::size_t max_concurrent_workers = 4;

// One launched work item, owned by its worker thread.
struct TeamWorkerJob {
  runs::AgentRun run;  // as stored, still queued
  runs::AgentTask task;
  std::string prompt;
  std::string work_item_id;
};

// Shared read-only by the dispatcher and every worker of a wave.
struct TeamWorkerContext {
  core::ApplicationState state;
  TeamRunCancelFlag cancel;
  workspaces::WorkspaceSummary workspace;  // where the workers' agent runs are launched
  // The run's thread's: requested by the exit, which leaves the agent runs as they stand.
  std::stop_token stop = {};
};

enum class TeamWorkerOutcomeKind : std::uint8_t {
  Finished,      // the agent run completed; `run` is it as loaded at its end
  Cancelled,     // the cancel flag was set before the launch or after the wait
  Incomplete,    // the launch or the wait failed, or the run failed or was cancelled
  Failed,        // the worker's work stopped with an internal fault; `text` says which
  ThreadFailed,  // the worker thread itself failed ("worker thread panicked")
  NotStarted,    // never started, because the cancel flag was set
};

struct TeamWorkerOutcome {
  TeamWorkerOutcomeKind kind = TeamWorkerOutcomeKind::Incomplete;
  std::optional<runs::AgentRun> run;
  std::string text;
};

enum class DispatchFailure : std::uint8_t { LimitOutOfRange, RepeatedWorkItem, ThreadNotCreated };

// By work-item id, in ascending byte order.
using TeamWorkerOutcomes = std::map<std::string, TeamWorkerOutcome>;

// The body of a worker thread, up to the outcome it reports: never throws.
TeamWorkerOutcome run_worker_agent_thread(const TeamWorkerJob& job, const TeamWorkerContext& context);

// A fault's message for the dispatcher: longer than 256 bytes, it is cut to
// at most 253 at a character boundary and followed by "…".
std::string worker_fault_text(std::string_view message);

// The limit must be 1 to 4 and the work-item ids distinct, else nothing
// starts. A thread that cannot be created fails the dispatch once the
// threads already started have ended.
std::expected<TeamWorkerOutcomes, DispatchFailure> dispatch_team_workers(std::vector<TeamWorkerJob> jobs,
                                                                         std::int64_t limit,
                                                                         const TeamWorkerContext& context);

}  // namespace brindlemoor::team_commands
