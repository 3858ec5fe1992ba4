#pragma once
// The statements on the agent_runs table, each named for what its caller
// means. The callers hold the database lock or the transaction a statement
// belongs in, so writes that go with other tables still commit as one. Status
// writes are guarded by the states they may start from: a guard that does not
// match changes nothing and is no error. A write gives how many rows it
// changed.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "records/run_records.hpp"
#include "storage/engine/database.hpp"
#include "storage/engine/row_loop.hpp"
#include "storage/engine/row_reader.hpp"

namespace brindlemoor::storage::agent_run_store {

// A new "queued" run of `task_id`.
StorageResult<std::int64_t> insert_queued(Connection& connection, std::string_view run_id, std::string_view task_id,
                                          std::string_view agent_id, std::optional<std::string_view> model,
                                          std::optional<std::string_view> provider_id,
                                          std::optional<std::string_view> effort);

// The schema's cascades take the run's output, events and Kilnmark rows along.
StorageResult<std::int64_t> remove(Connection& connection, std::string_view run_id);

// The run's row alone: no output, events or verification.
StorageResult<std::optional<runs::AgentRun>> find(Connection& connection, std::string_view run_id,
                                                  DecodeFailure failure = DecodeFailure::sqlite);
StorageResult<bool> exists(Connection& connection, std::string_view run_id);
StorageResult<std::optional<std::string>> status_text(Connection& connection, std::string_view run_id);
// Whether the run still names the worktree at `worktree_path`.
StorageResult<bool> names_worktree(Connection& connection, std::string_view run_id, std::string_view worktree_path);
StorageResult<bool> was_applied(Connection& connection, std::string_view run_id);

// A task's runs in the order they were created.
StorageResult<std::vector<std::string>> ids_of_task(Connection& connection, std::string_view task_id);
StorageResult<std::vector<runs::AgentRun>> of_task(Connection& connection, std::string_view task_id);
// Their status texts, in no set order.
StorageResult<std::vector<std::string>> statuses_of_task(Connection& connection, std::string_view task_id);
StorageResult<std::vector<std::string>> unfinished_ids_of_task(Connection& connection, std::string_view task_id);

// The text of the read of every run of the tasks in a bound JSON array of
// ids, in creation order: the row's columns (agent_run_row_columns) and then
// its details_revision. For readers that look at the raw row.
const std::string& of_tasks_with_details_revision_sql();

template <class OnRow>
StorageResult<void> for_each_of_tasks_with_details_revision(Connection& connection, std::string_view task_ids_json,
                                                            OnRow&& on_row) {
  return for_each_row(connection, of_tasks_with_details_revision_sql(), task_ids_json, std::forward<OnRow>(on_row));
}

// "queued" to "preparing", with the worktree the run was prepared on.
StorageResult<std::int64_t> mark_preparing(Connection& connection, std::string_view run_id,
                                           std::string_view branch_name, std::string_view worktree_path,
                                           std::string_view base_commit);
// "queued", "preparing" or "hibernated" to "running"; the first start time stays.
StorageResult<std::int64_t> mark_running(Connection& connection, std::string_view run_id, std::int64_t process_id,
                                         std::string_view now);
// Any unfinished state to `status_word`, or a finished one to itself; the
// first finish time stays and every end but a cancellation marks it unread.
StorageResult<std::int64_t> mark_finished(Connection& connection, std::string_view run_id, std::string_view status_word,
                                          std::optional<std::int64_t> exit_code, std::string_view now);
// A finished run's worktree is gone; its process is forgotten.
StorageResult<std::int64_t> mark_cleaned(Connection& connection, std::string_view run_id, std::string_view now);
// A "completed" run's changes reached the workspace; the first time stays.
StorageResult<std::int64_t> mark_applied(Connection& connection, std::string_view run_id, std::string_view now);
// A "completed", "failed" or "hibernated" run with its worktree, not cleaned
// up, reopened as "hibernated" without process, exit code, finish time or
// input request.
StorageResult<std::int64_t> reopen_hibernated(Connection& connection, std::string_view run_id);
// A live run put to rest without its process.
StorageResult<std::int64_t> hibernate_live(Connection& connection, std::string_view run_id);
// An input request also marks the run unread; its end leaves the mark.
StorageResult<std::int64_t> mark_needs_input(Connection& connection, std::string_view run_id, bool needs_input);
StorageResult<std::int64_t> mark_unread(Connection& connection, std::string_view run_id, bool unread);
// Moves the run's details_revision, which a reader that kept what it made of
// a run's output and events compares to tell whether they moved, by the
// run's row alone. Every writer of a run's output or events calls it in the
// transaction of its write, once for the rows it appended and once for a
// trim that removed any: a write of the run's row per batch, never one per
// row. A run that is gone is no failure (nothing to move).
StorageResult<std::int64_t> move_details_revision(Connection& connection, std::string_view run_id);
// Every unfinished run of the task "cancelled" at `now`.
StorageResult<std::int64_t> cancel_unfinished_of_task(Connection& connection, std::string_view task_id,
                                                      std::string_view now);
// A start's recovery: every run that was preparing or running when the
// program stopped has failed, unread.
StorageResult<std::int64_t> fail_interrupted(Connection& connection, std::string_view now);

}  // namespace brindlemoor::storage::agent_run_store
