#include "storage/tables/team_run_store.hpp"

#include <utility>

#include <fmt/format.h>

#include "storage/engine/row_loop.hpp"

namespace brindlemoor::storage::team_run_store {

std::string select_by_id_sql(std::string_view select_list) {
  std::string sql = "SELECT ";
  sql.append(select_list).append(" FROM team_runs WHERE id = ?");
  return sql;
}

StorageResult<std::int64_t> insert_planning(Connection& connection, const NewTeamRun& run) {
  return connection.execute(
      "INSERT INTO team_runs (id, team_id, workspace_id, prompt, status, team_snapshot_json, plan_json, "
      "work_items_json, integration_worktree_path, integration_base_commit, orchestrator_agent_run_id, "
      "orchestrator_messages_json, final_summary, error, revision_round, created_at, updated_at, completed_at) VALUES "
      "(?, ?, ?, ?, 'planning', ?, NULL, '[]', NULL, NULL, NULL, '[]', NULL, NULL, 0, ?, ?, NULL)",
      run.id, run.team_id, run.workspace_id, run.prompt, run.team_snapshot_json, run.now, run.now);
}

StorageResult<std::int64_t> write_progress(Connection& connection, std::string_view id,
                                           const TeamRunProgress& progress) {
  return connection.execute(
      "UPDATE team_runs SET status = ?, plan_json = ?, work_items_json = ?, integration_worktree_path = ?, "
      "integration_base_commit = ?, orchestrator_agent_run_id = ?, orchestrator_messages_json = ?, final_summary = ?, "
      "error = ?, revision_round = ?, updated_at = ?, completed_at = ? WHERE id = ?",
      progress.status, progress.plan_json, progress.work_items_json, progress.integration_worktree_path,
      progress.integration_base_commit, progress.orchestrator_agent_run_id, progress.orchestrator_messages_json,
      progress.final_summary, progress.error, progress.revision_round, progress.updated_at, progress.completed_at, id);
}

StorageResult<std::int64_t> write_orchestrator_messages(Connection& connection, std::string_view id,
                                                        std::string_view messages_json, std::string_view now) {
  return connection.execute("UPDATE team_runs SET orchestrator_messages_json = ?, updated_at = ? WHERE id = ?",
                            messages_json, now, id);
}

StorageResult<std::int64_t> remove(Connection& connection, std::string_view id) {
  return connection.execute("DELETE FROM team_runs WHERE id = ?", id);
}

StorageResult<std::vector<std::string>> newest_ids(Connection& connection, std::int64_t limit) {
  auto rows = connection.prepare(fmt::format("SELECT id FROM team_runs ORDER BY created_at DESC LIMIT {}", limit));
  if (!rows) return std::unexpected(std::move(rows.error()));
  return rows->texts();
}

StorageResult<std::int64_t> count_unfinished_of_team(Connection& connection, std::string_view team_id) {
  auto unfinished = connection.prepare(
      "SELECT COUNT(*) FROM team_runs WHERE team_id = ? AND status NOT IN ('completed', 'failed', 'cancelled')");
  if (!unfinished) return std::unexpected(std::move(unfinished.error()));
  if (auto bound = unfinished->bind_all(team_id); !bound) return std::unexpected(std::move(bound.error()));
  if (auto stepped = unfinished->step(); !stepped) return std::unexpected(std::move(stepped.error()));
  return unfinished->int64(0);
}

StorageResult<bool> names_integration_worktree(Connection& connection, std::string_view id, std::string_view path) {
  return has_row(connection, "SELECT 1 FROM team_runs WHERE id = ? AND integration_worktree_path = ?", id, path);
}

namespace {

// An executing run none of whose items has left the queue: its approval was
// taken and nothing of it dispatched yet. Items that do not read as JSON are
// looked into by no statement here, so that one bad row cannot stop a start.
constexpr std::string_view approved_not_begun =
    "status = 'executing' AND json_valid(work_items_json) AND NOT EXISTS (SELECT 1 FROM "
    "json_each(team_runs.work_items_json) WHERE json_extract(value, '$.status') <> 'queued')";

// At work when the program stopped, other than the above.
std::string interrupted() {
  return fmt::format("status IN ('planning', 'executing', 'integrating', 'synthesizing', 'verifying') AND NOT ({})",
                     approved_not_begun);
}

}  // namespace

StorageResult<std::vector<std::string>> approved_not_begun_ids(Connection& connection) {
  auto rows =
      connection.prepare(fmt::format("SELECT id FROM team_runs WHERE {} ORDER BY created_at", approved_not_begun));
  if (!rows) return std::unexpected(std::move(rows.error()));
  return rows->texts();
}

StorageResult<std::int64_t> fail_interrupted(Connection& connection, std::string_view now) {
  // First, while the runs still show where they stopped, their items end as
  // a failed execution ends them: a running item failed, a queued one
  // cancelled, each finished now; the rest, and every key's place, stay.
  auto items = connection.execute(
      fmt::format(
          "UPDATE team_runs SET work_items_json = (SELECT json_group_array(CASE "
          "json_extract(item.value, '$.status') "
          "WHEN 'running' THEN json_set(item.value, '$.status', 'failed', '$.finishedAt', ?1) "
          "WHEN 'queued' THEN json_set(item.value, '$.status', 'cancelled', '$.finishedAt', ?1) "
          "ELSE json(item.value) END ORDER BY item.id) FROM json_each(team_runs.work_items_json) AS item) "
          "WHERE {} AND json_valid(work_items_json) AND EXISTS (SELECT 1 FROM json_each(team_runs.work_items_json) "
          "WHERE json_extract(value, '$.status') IN ('running', 'queued'))",
          interrupted()),
      now);
  if (!items) return items;
  return connection.execute(
      fmt::format("UPDATE team_runs SET status = 'failed', error = 'The application stopped before this team run "
                  "completed.', updated_at = ?, completed_at = COALESCE(completed_at, ?) WHERE {}",
                  interrupted()),
      now, now);
}

}  // namespace brindlemoor::storage::team_run_store
