#include "storage/tables/task_store.hpp"

#include <fmt/format.h>

#include <string>
#include <utility>

#include "storage/tables/lifecycle_batch.hpp"
#include "storage/tables/lifecycle_rows.hpp"

namespace brindlemoor::storage::task_store {
namespace {

// Each SELECT list is the one its row decoder reads.
const std::string& find_sql() {
  static const std::string sql = fmt::format("SELECT {} FROM tasks WHERE id = ?", task_row_columns());
  return sql;
}

const std::string& of_team_run_sql() {
  static const std::string sql = fmt::format(
      "SELECT {} FROM tasks WHERE team_run_id = ? ORDER BY created_at DESC, rowid DESC", task_row_columns());
  return sql;
}

}  // namespace

StorageResult<std::int64_t> insert_queued(Connection& connection, const NewTask& task) {
  return connection.execute(
      "INSERT INTO tasks (id, workspace_id, team_run_id, prompt, status, created_at, updated_at) "
      "VALUES (?, ?, ?, ?, ?, ?, ?)",
      task.id, task.workspace_id, task.team_run_id, task.prompt, "queued", task.now, task.now);
}

StorageResult<std::int64_t> remove(Connection& connection, std::string_view id) {
  return connection.execute("DELETE FROM tasks WHERE id = ?", id);
}

StorageResult<std::optional<runs::AgentTask>> find(Connection& connection, std::string_view id, DecodeFailure failure) {
  return select_one(
      connection, find_sql(), [failure](const Statement& row) { return decode_task_row(row, failure); }, id);
}

StorageResult<std::vector<runs::AgentTask>> of_team_run(Connection& connection, std::string_view team_run_id) {
  std::vector<runs::AgentTask> tasks;
  auto listed =
      for_each_row(connection, of_team_run_sql(), team_run_id, [&](const Statement& row) -> StorageResult<void> {
        auto task = decode_task_row(row);
        if (!task) return std::unexpected(std::move(task.error()));
        tasks.push_back(std::move(*task));
        return {};
      });
  if (!listed) return std::unexpected(std::move(listed.error()));
  return tasks;
}

// The limit is part of the text: a bound LIMIT is a value that may change the
// plan, and SQLite prepared the statement again at every run.
const std::string& newest_sql() {
  static const std::string sql =
      fmt::format("SELECT {} FROM tasks ORDER BY created_at DESC LIMIT {}", task_row_columns(), recent_tasks_limit);
  return sql;
}

StorageResult<std::int64_t> mark_cancelled(Connection& connection, std::string_view id, std::string_view now) {
  return connection.execute("UPDATE tasks SET status = 'cancelled', updated_at = ? WHERE id = ?", now, id);
}

StorageResult<std::int64_t> write_status(Connection& connection, std::string_view id, std::string_view status_word,
                                         std::string_view now) {
  return connection.execute("UPDATE tasks SET status = ?, updated_at = ? WHERE id = ?", status_word, now, id);
}

StorageResult<std::int64_t> roll_up_open(Connection& connection, std::string_view now) {
  return connection.execute(
      "UPDATE tasks SET status = CASE WHEN EXISTS (SELECT 1 FROM agent_runs WHERE task_id = tasks.id AND status IN "
      "('queued', 'preparing', 'running')) THEN 'running' WHEN EXISTS (SELECT 1 FROM agent_runs WHERE task_id = "
      "tasks.id AND status = 'hibernated') THEN 'hibernated' WHEN NOT EXISTS (SELECT 1 FROM agent_runs WHERE task_id = "
      "tasks.id AND status != 'completed') THEN 'completed' WHEN NOT EXISTS (SELECT 1 FROM agent_runs WHERE task_id = "
      "tasks.id AND status != 'cancelled') THEN 'cancelled' ELSE 'failed' END, updated_at = ? WHERE status IN "
      "('queued', 'running')",
      now);
}

}  // namespace brindlemoor::storage::task_store
