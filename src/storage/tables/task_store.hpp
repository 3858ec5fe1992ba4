#pragma once
// Every statement on the tasks table. A task's runs are the run store's. The
// callers hold the database lock or the transaction a statement belongs in,
// so a task's cancellation commits with its runs'. A write gives how many rows
// it changed.

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "records/run_records.hpp"
#include "storage/engine/database.hpp"
#include "storage/engine/row_loop.hpp"
#include "storage/engine/row_reader.hpp"

namespace brindlemoor::storage::task_store {

// A new "queued" task created and updated at `now`.
struct NewTask {
  std::string_view id;
  std::string_view workspace_id;
  std::optional<std::string_view> team_run_id;
  std::string_view prompt;
  std::string_view now;
};
StorageResult<std::int64_t> insert_queued(Connection& connection, const NewTask& task);

// The schema's cascades take the task's runs and what they hold along.
StorageResult<std::int64_t> remove(Connection& connection, std::string_view id);

// The task's row alone, without runs.
StorageResult<std::optional<runs::AgentTask>> find(Connection& connection, std::string_view id,
                                                   DecodeFailure failure = DecodeFailure::sqlite);

// A team run's tasks, newest first, without runs.
StorageResult<std::vector<runs::AgentTask>> of_team_run(Connection& connection, std::string_view team_run_id);

// The newest tasks the snapshot lists (recent_tasks_limit of them), newest
// first, each row handed to `on_row` as task_row_columns selects it.
const std::string& newest_sql();
template <class OnRow>
StorageResult<void> for_each_newest(Connection& connection, OnRow&& on_row) {
  auto newest = connection.prepare(newest_sql());
  if (!newest) return std::unexpected(std::move(newest.error()));
  return for_each_row(*newest, std::forward<OnRow>(on_row));
}

StorageResult<std::int64_t> mark_cancelled(Connection& connection, std::string_view id, std::string_view now);
// The status rolled up from the task's runs.
StorageResult<std::int64_t> write_status(Connection& connection, std::string_view id, std::string_view status_word,
                                         std::string_view now);

// A start's recovery, once the runs' own is done: every queued or running
// task takes the status its runs give.
StorageResult<std::int64_t> roll_up_open(Connection& connection, std::string_view now);

}  // namespace brindlemoor::storage::task_store
