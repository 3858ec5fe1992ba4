#include "storage/tables/agent_run_store.hpp"

#include <fmt/format.h>

#include <utility>

#include "storage/tables/lifecycle_rows.hpp"

namespace brindlemoor::storage::agent_run_store {
namespace {

// Each SELECT list is the one its row decoder reads.
const std::string& find_sql() {
  static const std::string sql = fmt::format("SELECT {} FROM agent_runs WHERE id = ?", agent_run_row_columns());
  return sql;
}

const std::string& of_task_sql() {
  static const std::string sql =
      fmt::format("SELECT {} FROM agent_runs WHERE task_id = ? ORDER BY rowid ASC", agent_run_row_columns());
  return sql;
}

StorageResult<std::vector<std::string>> texts_of(Connection& connection, std::string_view sql,
                                                 std::string_view parameter) {
  auto listed = connection.prepare(sql);
  if (!listed) return std::unexpected(std::move(listed.error()));
  if (auto bound = listed->bind_all(parameter); !bound) return std::unexpected(std::move(bound.error()));
  return listed->texts();
}

}  // namespace

StorageResult<std::int64_t> insert_queued(Connection& connection, std::string_view run_id, std::string_view task_id,
                                          std::string_view agent_id, std::optional<std::string_view> model,
                                          std::optional<std::string_view> provider_id,
                                          std::optional<std::string_view> effort) {
  return connection.execute(
      "INSERT INTO agent_runs (id, task_id, agent, status, model, provider_id, effort) VALUES (?, ?, ?, ?, ?, ?, ?)",
      run_id, task_id, agent_id, "queued", model, provider_id, effort);
}

StorageResult<std::int64_t> remove(Connection& connection, std::string_view run_id) {
  return connection.execute("DELETE FROM agent_runs WHERE id = ?", run_id);
}

StorageResult<std::optional<runs::AgentRun>> find(Connection& connection, std::string_view run_id,
                                                  DecodeFailure failure) {
  return select_one(
      connection, find_sql(), [failure](const Statement& row) { return decode_agent_run_row(row, failure); }, run_id);
}

StorageResult<bool> exists(Connection& connection, std::string_view run_id) {
  return has_row(connection, "SELECT 1 FROM agent_runs WHERE id = ?", run_id);
}

StorageResult<std::optional<std::string>> status_text(Connection& connection, std::string_view run_id) {
  return select_one(
      connection, "SELECT status FROM agent_runs WHERE id = ?", [](const Statement& row) { return row.text(0); },
      run_id);
}

StorageResult<bool> names_worktree(Connection& connection, std::string_view run_id, std::string_view worktree_path) {
  return has_row(connection, "SELECT 1 FROM agent_runs WHERE id = ? AND worktree_path = ?", run_id, worktree_path);
}

StorageResult<bool> was_applied(Connection& connection, std::string_view run_id) {
  return has_row(connection, "SELECT 1 FROM agent_runs WHERE id = ? AND applied_at IS NOT NULL", run_id);
}

StorageResult<std::vector<std::string>> ids_of_task(Connection& connection, std::string_view task_id) {
  return texts_of(connection, "SELECT id FROM agent_runs WHERE task_id = ? ORDER BY rowid ASC", task_id);
}

StorageResult<std::vector<runs::AgentRun>> of_task(Connection& connection, std::string_view task_id) {
  std::vector<runs::AgentRun> runs;
  auto read = for_each_row(connection, of_task_sql(), task_id, [&](const Statement& row) -> StorageResult<void> {
    auto run = decode_agent_run_row(row);
    if (!run) return std::unexpected(std::move(run.error()));
    runs.push_back(std::move(*run));
    return {};
  });
  if (!read) return std::unexpected(std::move(read.error()));
  return runs;
}

StorageResult<std::vector<std::string>> statuses_of_task(Connection& connection, std::string_view task_id) {
  return texts_of(connection, "SELECT status FROM agent_runs WHERE task_id = ?", task_id);
}

StorageResult<std::vector<std::string>> unfinished_ids_of_task(Connection& connection, std::string_view task_id) {
  return texts_of(connection,
                  "SELECT id FROM agent_runs WHERE task_id = ? AND status NOT IN ('completed', 'failed', 'cancelled')",
                  task_id);
}

const std::string& of_tasks_with_details_revision_sql() {
  static const std::string sql = fmt::format(
      "SELECT {}, details_revision FROM agent_runs WHERE task_id IN (SELECT value FROM json_each(?)) "
      "ORDER BY rowid ASC",
      agent_run_row_columns());
  return sql;
}

StorageResult<std::int64_t> mark_preparing(Connection& connection, std::string_view run_id,
                                           std::string_view branch_name, std::string_view worktree_path,
                                           std::string_view base_commit) {
  return connection.execute(
      "UPDATE agent_runs SET status = 'preparing', branch_name = ?, worktree_path = ?, base_commit = ? "
      "WHERE id = ? AND status = 'queued'",
      branch_name, worktree_path, base_commit, run_id);
}

StorageResult<std::int64_t> mark_running(Connection& connection, std::string_view run_id, std::int64_t process_id,
                                         std::string_view now) {
  return connection.execute(
      "UPDATE agent_runs SET status = 'running', pid = ?, started_at = COALESCE(started_at, ?) "
      "WHERE id = ? AND status IN ('queued', 'preparing', 'hibernated')",
      process_id, now, run_id);
}

StorageResult<std::int64_t> mark_finished(Connection& connection, std::string_view run_id, std::string_view status_word,
                                          std::optional<std::int64_t> exit_code, std::string_view now) {
  return connection.execute(
      "UPDATE agent_runs SET status = ?, pid = NULL, exit_code = ?, finished_at = COALESCE(finished_at, ?), "
      "unread = CASE WHEN ? = 'cancelled' THEN unread ELSE 1 END "
      "WHERE id = ? AND (status NOT IN ('completed', 'failed', 'cancelled') OR status = ?)",
      status_word, exit_code, now, status_word, run_id, status_word);
}

StorageResult<std::int64_t> mark_cleaned(Connection& connection, std::string_view run_id, std::string_view now) {
  return connection.execute(
      "UPDATE agent_runs SET cleaned_at = COALESCE(cleaned_at, ?), pid = NULL "
      "WHERE id = ? AND status IN ('completed', 'failed', 'cancelled')",
      now, run_id);
}

StorageResult<std::int64_t> mark_applied(Connection& connection, std::string_view run_id, std::string_view now) {
  return connection.execute(
      "UPDATE agent_runs SET applied_at = COALESCE(applied_at, ?) WHERE id = ? AND status = 'completed'", now, run_id);
}

StorageResult<std::int64_t> reopen_hibernated(Connection& connection, std::string_view run_id) {
  return connection.execute(
      "UPDATE agent_runs SET status = 'hibernated', pid = NULL, exit_code = NULL, finished_at = NULL, "
      "needs_input = 0 WHERE id = ? AND status IN ('completed', 'failed', 'hibernated') AND cleaned_at IS NULL "
      "AND worktree_path != ''",
      run_id);
}

StorageResult<std::int64_t> hibernate_live(Connection& connection, std::string_view run_id) {
  return connection.execute(
      "UPDATE agent_runs SET status = 'hibernated', pid = NULL WHERE id = ? AND status IN ('queued', 'preparing', "
      "'running')",
      run_id);
}

StorageResult<std::int64_t> mark_needs_input(Connection& connection, std::string_view run_id, bool needs_input) {
  const int flag = needs_input ? 1 : 0;
  return connection.execute(
      "UPDATE agent_runs SET needs_input = ?, unread = CASE WHEN ? = 1 THEN 1 ELSE unread END WHERE id = ?", flag, flag,
      run_id);
}

StorageResult<std::int64_t> move_details_revision(Connection& connection, std::string_view run_id) {
  return connection.execute("UPDATE agent_runs SET details_revision = details_revision + 1 WHERE id = ?", run_id);
}

StorageResult<std::int64_t> mark_unread(Connection& connection, std::string_view run_id, bool unread) {
  const std::int64_t flag = unread ? 1 : 0;
  return connection.execute("UPDATE agent_runs SET unread = ? WHERE id = ?", flag, run_id);
}

StorageResult<std::int64_t> cancel_unfinished_of_task(Connection& connection, std::string_view task_id,
                                                      std::string_view now) {
  return connection.execute(
      "UPDATE agent_runs SET status = 'cancelled', pid = NULL, finished_at = ? "
      "WHERE task_id = ? AND status NOT IN ('completed', 'failed', 'cancelled')",
      now, task_id);
}

StorageResult<std::int64_t> fail_interrupted(Connection& connection, std::string_view now) {
  return connection.execute(
      "UPDATE agent_runs SET status = 'failed', pid = NULL, exit_code = NULL, finished_at = COALESCE(finished_at, ?), "
      "unread = 1 WHERE status IN ('preparing', 'running')",
      now);
}

}  // namespace brindlemoor::storage::agent_run_store
