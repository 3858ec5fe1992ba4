#include "storage/team_run_tasks.hpp"

#include <fmt/format.h>

#include <string>

#include "storage/agent_run_store.hpp"
#include "storage/lifecycle_rows.hpp"
#include "storage/row_loop.hpp"

namespace brindlemoor::storage {
namespace {

const std::string& team_run_tasks_sql() {
  static const std::string sql = fmt::format(
      "SELECT {} FROM tasks WHERE team_run_id = ? ORDER BY created_at DESC, rowid DESC", task_row_columns());
  return sql;
}

}  // namespace

StorageResult<std::vector<runs::AgentTask>> load_team_run_tasks(DatabaseHandle& handle, std::string_view team_run_id) {
  auto db = lock_database(handle);
  if (!db) return std::unexpected(std::move(db.error()));
  auto& connection = db->connection();
  std::vector<runs::AgentTask> tasks;
  auto listed = for_each_row(connection, team_run_tasks_sql(), std::string(team_run_id),
                             [&](const Statement& row) -> StorageResult<void> {
                               auto task = decode_task_row(row);
                               if (!task) return std::unexpected(std::move(task.error()));
                               tasks.push_back(std::move(*task));
                               return {};
                             });
  if (!listed) return std::unexpected(std::move(listed.error()));
  for (auto& task : tasks) {
    auto runs = agent_run_store::of_task(connection, task.id);
    if (!runs) return std::unexpected(std::move(runs.error()));
    task.runs = std::move(*runs);
  }
  return tasks;
}

}  // namespace brindlemoor::storage
