#pragma once
// Tasks and agent runs in their tables: the two inserts, the loaders that read
// a task or a run back with its newest output, events and verification, and
// the correlation that ties a black-box event to a task.

#include <optional>
#include <string>
#include <string_view>

#include "events/blackbox_recorder.hpp"
#include "records/agent_kind.hpp"
#include "records/run_records.hpp"
#include "storage/engine/database.hpp"

namespace brindlemoor::core {
struct ApplicationState;
}

namespace brindlemoor::runs {

// The newest rows a run load reads of each; older ones stay stored.
inline constexpr std::int64_t run_events_load_limit = 500;
inline constexpr std::int64_t run_output_load_limit = 300;

// How many of a run's newest events and output chunks a load reads with its
// record: a run keeps up to 4 MiB of output, which a caller that looks at the
// run's status or worktree has no use for.
struct RunDetailsRead {
  std::int64_t events = 0;
  std::int64_t output = 0;
};
inline constexpr RunDetailsRead run_record_alone{};
inline constexpr RunDetailsRead run_events_alone{.events = run_events_load_limit};
inline constexpr RunDetailsRead run_details_loaded{.events = run_events_load_limit, .output = run_output_load_limit};

// A new "queued" task without runs, read back under the same lock. The
// arguments are the callers' to check.
storage::StorageResult<AgentTask> insert_task(storage::DatabaseHandle& database, std::string_view workspace_id,
                                              std::optional<std::string_view> team_run_id, std::string_view prompt);

// A new "queued" run of `task_id`, read back under the same lock.
storage::StorageResult<AgentRun> insert_agent_run(storage::DatabaseHandle& database, std::string_view task_id,
                                                  agents::AgentKind agent, std::optional<std::string_view> model,
                                                  std::optional<std::string_view> provider_id,
                                                  std::optional<std::string_view> effort);

// Deletes the run, or the task with all its runs; the schema's cascades take
// the runs' output, events and Kilnmark rows along in the same statement.
// Whether a row was deleted.
storage::StorageResult<bool> delete_agent_run(storage::DatabaseHandle& database, std::string_view run_id);
storage::StorageResult<bool> delete_task(storage::DatabaseHandle& database, std::string_view task_id);

// The loaders fail as a whole on the first row that does not read: a value of
// another storage class is Sqlite; an unknown status, agent, stream, event
// kind or Kilnmark word, or a payload that is not a JSON object, DataInvalid;
// a run listed for the task but not found, InvalidInput.

// The task with all its runs in the order they were created, each with the
// details asked for; the caller holds the database lock.
storage::StorageResult<std::optional<AgentTask>> load_task_record(storage::Connection& connection,
                                                                  std::string_view task_id,
                                                                  RunDetailsRead details = run_details_loaded);
// The same under a lock taken here, so the task reads as one picture.
storage::StorageResult<std::optional<AgentTask>> load_task_locked(storage::DatabaseHandle& database,
                                                                  std::string_view task_id,
                                                                  RunDetailsRead details = run_details_loaded);

// The run with its newest events and output chunks as `details` asks (by
// default 500 and 300), each in ascending sequence, and its verification; the
// caller holds the lock.
storage::StorageResult<std::optional<AgentRun>> load_agent_run_record(storage::Connection& connection,
                                                                      std::string_view run_id,
                                                                      RunDetailsRead details = run_details_loaded);
storage::StorageResult<std::optional<AgentRun>> load_agent_run(storage::DatabaseHandle& database,
                                                               std::string_view run_id,
                                                               RunDetailsRead details = run_details_loaded);

// The run's verification with its checks in the order they were stored; the
// caller holds the lock.
storage::StorageResult<std::optional<KilnmarkVerification>> load_kilnmark_verification(storage::Connection& connection,
                                                                                       std::string_view run_id);

// The correlation of a task's event: the task, its workspace and team run, and
// with `run_id` the run and the team run's work item that the run carries
// out. None when the task cannot be loaded; a team run that cannot be loaded
// counts as none.
std::optional<events::EventCorrelation> load_task_with_team_context(const core::ApplicationState& state,
                                                                    std::string_view task_id,
                                                                    std::optional<std::string_view> run_id);

}  // namespace brindlemoor::runs
