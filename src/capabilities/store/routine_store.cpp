#include "capabilities/store/routine_store.hpp"

#include <algorithm>
#include <utility>

#include "capabilities/store/capability_binding_store.hpp"
#include "capabilities/store/capability_store.hpp"
#include "capabilities/store/row_lists.hpp"
#include "capabilities/store/store_failure.hpp"
#include "capabilities/store/stored_json.hpp"
#include "storage/engine/row_table.hpp"
#include "storage/tables/runtime_meta.hpp"
#include "support/random/uuid.hpp"
#include "support/text/time_text.hpp"

namespace brindlemoor::capabilities {
namespace {

using storage::StorageResult;

const auto& routine_row() {
  using R = Routine;
  using storage::column;
  static const auto table = storage::row_table<R>(
      column("id", &R::id), column("name", &R::name), column("prompt", &R::prompt),
      column("workspace_id", &R::workspace_id), column("agent", &R::agent), column("model", &R::model),
      column("effort", &R::effort), column("execution_mode", &R::execution_mode),
      column("thread_folder_id", &R::thread_folder_id), column("schedule_kind", &R::schedule_kind),
      column("schedule_value", &R::schedule_value), column("timezone", &R::timezone),
      column("permission_mode", &R::permission_mode), column("overlap_policy", &R::overlap_policy),
      column("catchup_policy", &R::catchup_policy), column("enabled", &R::enabled),
      column("next_fire_at", &R::next_fire_at), column("last_fire_at", &R::last_fire_at),
      column("consecutive_failures", &R::consecutive_failures), column("created_at", &R::created_at),
      column("updated_at", &R::updated_at));
  return table;
}

const auto& routine_run_row() {
  using R = RoutineRun;
  using storage::column;
  static const auto table = storage::row_table<R>(
      column("id", &R::id), column("routine_id", &R::routine_id), column("scheduled_at", &R::scheduled_at),
      column("started_at", &R::started_at), column("finished_at", &R::finished_at), column("status", &R::status),
      column("trigger_reason", &R::trigger_reason), column("task_id", &R::task_id),
      column("terminal_id", &R::terminal_id), column("thread_id", &R::thread_id), column("error", &R::error),
      storage::custom_column("snapshot_json", &R::snapshot, stored_json_column), column("created_at", &R::created_at));
  return table;
}

StorageResult<void> update_routine_run(storage::DatabaseHandle& database, std::string_view sql, std::string_view run_id,
                                       std::string_view status, const std::optional<std::string>& work_id,
                                       const std::optional<std::string>& error) {
  std::optional<std::string> finished_at;
  if (status == "failed" || status == "cancelled") finished_at = support::now_rfc3339_offset();
  auto updated = execute_locked(database, sql, status, work_id, error, finished_at, run_id);
  if (!updated) return store_failure(updated);
  return {};
}

}  // namespace

bool is_routine_run_in_flight(std::string_view status) {
  return status == "starting" || status == "running" || status == "needs-review";
}

std::optional<Routine> find_routine_by_id(std::vector<Routine> routines, std::string_view id) {
  const auto found = std::ranges::find(routines, id, &Routine::id);
  if (found == routines.end()) return std::nullopt;
  return std::move(*found);
}

std::uint64_t sum_selected_skill_sizes(std::vector<Skill> skills, std::span<const std::string> selected_ids) {
  constexpr std::uint64_t per_skill_allowance = 90;
  std::uint64_t total = 0;
  for (const auto& skill : skills) {
    if (!skill.enabled || std::ranges::find(selected_ids, skill.id) == selected_ids.end()) continue;
    total += skill.slug.size() + skill.skill_markdown.size() + per_skill_allowance;
  }
  return total;
}

StorageResult<void> store_routine(storage::DatabaseHandle& database, const Routine& routine) {
  const std::string now = support::now_rfc3339();
  auto db = storage::lock_database(database);
  if (!db) return store_failure(db);
  return storage::deferred_transaction(db->connection(), [&](storage::Connection& connection) -> StorageResult<void> {
    const auto& r = routine;
    auto written = connection.execute(
        "INSERT INTO routines (id, name, prompt, workspace_id, agent, model, effort, execution_mode, "
        "thread_folder_id, schedule_kind, schedule_value, timezone, permission_mode, overlap_policy, "
        "catchup_policy, enabled, next_fire_at, last_fire_at, consecutive_failures, created_at, updated_at) "
        "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?) "
        "ON CONFLICT(id) DO UPDATE SET name=excluded.name, prompt=excluded.prompt, "
        "workspace_id=excluded.workspace_id, agent=excluded.agent, model=excluded.model, effort=excluded.effort, "
        "execution_mode=excluded.execution_mode, thread_folder_id=excluded.thread_folder_id, "
        "schedule_kind=excluded.schedule_kind, schedule_value=excluded.schedule_value, "
        "timezone=excluded.timezone, permission_mode=excluded.permission_mode, "
        "overlap_policy=excluded.overlap_policy, catchup_policy=excluded.catchup_policy, "
        "enabled=excluded.enabled, next_fire_at=excluded.next_fire_at, last_fire_at=excluded.last_fire_at, "
        "consecutive_failures=excluded.consecutive_failures, updated_at=excluded.updated_at",
        r.id, r.name, r.prompt, r.workspace_id, r.agent, r.model, r.effort, r.execution_mode, r.thread_folder_id,
        r.schedule_kind, r.schedule_value, r.timezone, r.permission_mode, r.overlap_policy, r.catchup_policy, r.enabled,
        r.next_fire_at, r.last_fire_at, r.consecutive_failures, r.created_at, r.updated_at);
    if (!written) return store_failure(written);
    return write_capability_choice(connection, "routine", r.id, r.skill_ids, r.plugin_ids, now);
  });
}

StorageResult<void> delete_routine(storage::DatabaseHandle& database, std::string_view id) {
  auto db = storage::lock_database(database);
  if (!db) return store_failure(db);
  return storage::deferred_transaction(db->connection(), [&](storage::Connection& connection) -> StorageResult<void> {
    if (auto unbound = binding_store::remove_of_routine(connection, id); !unbound) return store_failure(unbound);
    for (const std::string_view sql : {"DELETE FROM capability_selections WHERE target_kind='routine' AND target_id=?",
                                       "DELETE FROM routines WHERE id=?"}) {
      if (auto deleted = connection.execute(sql, id); !deleted) return store_failure(deleted);
    }
    return {};
  });
}

StorageResult<void> forget_thread_folder(storage::Connection& connection, std::string_view folder_id) {
  auto cleared = connection.execute("UPDATE routines SET thread_folder_id=NULL WHERE thread_folder_id=?", folder_id);
  if (!cleared) return std::unexpected(std::move(cleared.error()));
  return {};
}

StorageResult<std::vector<RoutineRun>> list_in_flight_routine_runs(storage::DatabaseHandle& database) {
  return list_table_rows(
      database, routine_run_row(),
      "FROM routine_runs WHERE status IN ('starting', 'running', 'needs-review') ORDER BY created_at DESC");
}

StorageResult<bool> insert_routine_run(storage::DatabaseHandle& database, const RoutineRun& run) {
  auto snapshot = stored_json_text(run.snapshot);
  if (!snapshot) return std::unexpected(snapshot.error());
  auto inserted = execute_locked(
      database,
      "INSERT INTO routine_runs (id, routine_id, scheduled_at, started_at, finished_at, status, trigger_reason, "
      "task_id, terminal_id, thread_id, error, snapshot_json, created_at) "
      "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?) ON CONFLICT DO NOTHING",
      run.id, run.routine_id, run.scheduled_at, run.started_at, run.finished_at, run.status, run.trigger_reason,
      run.task_id, run.terminal_id, run.thread_id, run.error, *snapshot, run.created_at);
  if (!inserted) return store_failure(inserted);
  return *inserted > 0;
}

StorageResult<void> update_routine_run_task(storage::DatabaseHandle& database, std::string_view run_id,
                                            std::string_view status, const std::optional<std::string>& task_id,
                                            const std::optional<std::string>& error) {
  return update_routine_run(database, "UPDATE routine_runs SET status=?, task_id=?, error=?, finished_at=? WHERE id=?",
                            run_id, status, task_id, error);
}

StorageResult<void> update_routine_run_thread(storage::DatabaseHandle& database, std::string_view run_id,
                                              std::string_view status, const std::optional<std::string>& thread_id,
                                              const std::optional<std::string>& error) {
  return update_routine_run(database,
                            "UPDATE routine_runs SET status=?, thread_id=?, error=?, finished_at=? WHERE id=?", run_id,
                            status, thread_id, error);
}

StorageResult<void> finish_routine_run(storage::DatabaseHandle& database, std::string_view run_id,
                                       std::string_view status, const std::optional<std::string>& error) {
  auto updated = execute_locked(database, "UPDATE routine_runs SET status=?, error=?, finished_at=? WHERE id=?", status,
                                error, support::now_rfc3339_offset(), run_id);
  if (!updated) return store_failure(updated);
  return {};
}

StorageResult<void> prune_routine_runs(storage::DatabaseHandle& database, std::int64_t kept) {
  auto pruned =
      execute_locked(database,
                     "DELETE FROM routine_runs WHERE status NOT IN ('starting', 'running', 'needs-review') AND "
                     "(SELECT COUNT(*) FROM routine_runs AS newer WHERE newer.routine_id = routine_runs.routine_id AND "
                     "(newer.created_at > routine_runs.created_at OR "
                     "(newer.created_at = routine_runs.created_at AND newer.rowid > routine_runs.rowid))) >= ?",
                     kept);
  if (!pruned) return store_failure(pruned);
  return {};
}

StorageResult<std::vector<Routine>> list_routines(storage::DatabaseHandle& database) {
  static const std::string sql =
      "SELECT " + routine_row().select_list() + " FROM routines ORDER BY name COLLATE NOCASE";
  auto routines = list_rows(database, sql, [](const storage::Statement& row) { return routine_row().decode(row); });
  if (!routines) return routines;
  // The bindings are read after the lock was given back, as a read of their own.
  auto bindings = list_capability_bindings(database);
  if (!bindings) return std::unexpected(std::move(bindings.error()));
  attach_routine_capabilities(*routines, *bindings);
  return routines;
}

void attach_routine_capabilities(std::span<Routine> routines, std::span<const CapabilityBinding> bindings) {
  for (auto& routine : routines) {
    for (const auto& binding : bindings) {
      if (binding.target_kind != "routine" || binding.target_id != routine.id || !binding.enabled) continue;
      if (binding.capability_kind == "skill") routine.skill_ids.push_back(binding.capability_id);
      if (binding.capability_kind == "plugin") routine.plugin_ids.push_back(binding.capability_id);
    }
  }
}

StorageResult<std::vector<RoutineRun>> list_routine_runs(storage::DatabaseHandle& database,
                                                         std::optional<std::string_view> routine_id) {
  const std::string limit = " LIMIT " + std::to_string(routine_runs_listed);
  if (!routine_id) {
    return list_table_rows(database, routine_run_row(), "FROM routine_runs ORDER BY created_at DESC" + limit);
  }
  return list_table_rows(database, routine_run_row(),
                         "FROM routine_runs WHERE routine_id=? ORDER BY created_at DESC" + limit, *routine_id);
}

bool read_background_runner_flag(storage::DatabaseHandle& database) {
  const auto value = storage::read_runtime_meta(database, storage::meta_keys::background_runner_enabled);
  return value && *value == std::optional<std::string>("true");
}

}  // namespace brindlemoor::capabilities
