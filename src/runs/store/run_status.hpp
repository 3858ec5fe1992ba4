#pragma once
// The status writes of an agent run and of its task. Each is one statement
// guarded by the states it may start from, so a cancellation wins over a late
// start or finish: a guard that does not match changes nothing and is no
// error. Each gives whether a row changed.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "records/run_records.hpp"
#include "storage/engine/database.hpp"

namespace brindlemoor::runs {

std::string_view agent_run_status_text(AgentRunStatus status);
std::string_view task_status_text(TaskStatus status);
// The status's name as a JSON string, for event payloads.
nlohmann::json agent_run_status_name(AgentRunStatus status);

// "queued" to "preparing", with the worktree the run was prepared on.
storage::StorageResult<bool> mark_agent_run_preparing(storage::DatabaseHandle& database, std::string_view run_id,
                                                      std::string_view branch_name, std::string_view worktree_path,
                                                      std::string_view base_commit);

// "queued", "preparing" or "hibernated" to "running"; a resumed run keeps its
// first start time.
storage::StorageResult<bool> mark_agent_run_running(storage::DatabaseHandle& database, std::string_view run_id,
                                                    std::uint32_t process_id);

// Any unfinished state to `status`, or a finished one to itself. The first
// finish time stays; every end but a cancellation marks the run unread.
storage::StorageResult<bool> finish_agent_run(storage::DatabaseHandle& database, std::string_view run_id,
                                              AgentRunStatus status, std::optional<std::int64_t> exit_code);

// Records that the finished run's worktree is gone and forgets its process.
// Only a "completed", "failed" or "cancelled" run changes; the first clean-up
// time stays.
storage::StorageResult<bool> mark_agent_run_cleaned(storage::DatabaseHandle& database, std::string_view run_id);

// Records when a "completed" run's changes reached the workspace; the first
// time stays.
storage::StorageResult<bool> mark_agent_run_applied(storage::DatabaseHandle& database, std::string_view run_id);

// Reopens a "completed", "failed" or "hibernated" run that still has its
// worktree and was not cleaned up, as "hibernated", so that it can be
// resumed; its process, exit code, finish time and input request are
// forgotten. A cancelled run is never reopened.
storage::StorageResult<bool> mark_agent_run_hibernated(storage::DatabaseHandle& database, std::string_view run_id);

// The roll-up's tests over stored status texts; the two "all" tests hold for
// an empty list.
bool any_status_is_hibernated(std::span<const std::string> statuses);
bool all_statuses_completed(std::span<const std::string> statuses);
bool all_statuses_cancelled(std::span<const std::string> statuses);

// The task and every unfinished run of it "cancelled" at one time, in one
// immediate transaction. An unknown task id changes nothing and succeeds.
storage::StorageResult<void> cancel_task_runs(storage::DatabaseHandle& database, std::string_view task_id);

// The task's status recomputed from its runs and written with a fresh
// `updated_at`, even when it did not change. None, and nothing written, for a
// task without runs.
storage::StorageResult<std::optional<TaskStatus>> update_task_status_from_runs(storage::DatabaseHandle& database,
                                                                               std::string_view task_id);

}  // namespace brindlemoor::runs
