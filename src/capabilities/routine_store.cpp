#include "capabilities/routine_store.hpp"

#include <utility>

#include "capabilities/capability_store.hpp"
#include "capabilities/stored_json.hpp"
#include "storage/row_loop.hpp"
#include "storage/row_reader.hpp"
#include "storage/runtime_meta.hpp"

namespace brindlemoor::capabilities {
namespace {

using storage::StorageResult;

constexpr std::string_view routine_run_columns =
    "SELECT id, routine_id, scheduled_at, started_at, finished_at, status, trigger_reason, task_id, terminal_id, "
    "thread_id, error, snapshot_json, created_at FROM routine_runs ";

StorageResult<Routine> read_routine(const storage::Statement& row) {
  Routine routine;
  storage::RowReader columns(row, 21);
  columns.text(0, routine.id);
  columns.text(1, routine.name);
  columns.text(2, routine.prompt);
  columns.text(3, routine.workspace_id);
  columns.text(4, routine.agent);
  columns.optional_text(5, routine.model);
  columns.optional_text(6, routine.effort);
  columns.text(7, routine.execution_mode);
  columns.optional_text(8, routine.thread_folder_id);
  columns.text(9, routine.schedule_kind);
  columns.text(10, routine.schedule_value);
  columns.text(11, routine.timezone);
  columns.text(12, routine.permission_mode);
  columns.text(13, routine.overlap_policy);
  columns.text(14, routine.catchup_policy);
  columns.flag(15, routine.enabled);
  columns.optional_text(16, routine.next_fire_at);
  columns.optional_text(17, routine.last_fire_at);
  columns.int64(18, routine.consecutive_failures);
  columns.text(19, routine.created_at);
  columns.text(20, routine.updated_at);
  return columns.finish(std::move(routine));
}

StorageResult<RoutineRun> read_routine_run(const storage::Statement& row) {
  RoutineRun run;
  std::string snapshot;
  storage::RowReader columns(row, 13);
  columns.text(0, run.id);
  columns.text(1, run.routine_id);
  columns.text(2, run.scheduled_at);
  columns.optional_text(3, run.started_at);
  columns.optional_text(4, run.finished_at);
  columns.text(5, run.status);
  columns.text(6, run.trigger_reason);
  columns.optional_text(7, run.task_id);
  columns.optional_text(8, run.terminal_id);
  columns.optional_text(9, run.thread_id);
  columns.optional_text(10, run.error);
  columns.text(11, snapshot);
  columns.text(12, run.created_at);
  auto read = columns.finish(std::move(run));
  if (read) read->snapshot = parse_stored_json(snapshot);
  return read;
}

}  // namespace

StorageResult<std::vector<Routine>> list_routines(storage::DatabaseHandle& database) {
  StorageResult<std::vector<Routine>> routines;
  {
    auto db = storage::lock_database(database);
    if (!db) return std::unexpected(std::move(db.error()));
    auto rows = db->connection().prepare(
        "SELECT id, name, prompt, workspace_id, agent, model, effort, execution_mode, thread_folder_id, "
        "schedule_kind, schedule_value, timezone, permission_mode, overlap_policy, catchup_policy, enabled, "
        "next_fire_at, last_fire_at, consecutive_failures, created_at, updated_at FROM routines "
        "ORDER BY name COLLATE NOCASE");
    if (!rows) return std::unexpected(std::move(rows.error()));
    routines = storage::collect_rows(*rows, read_routine);
  }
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
  auto db = storage::lock_database(database);
  if (!db) return std::unexpected(std::move(db.error()));
  const std::string limit = " LIMIT " + std::to_string(routine_runs_listed);
  auto rows = db->connection().prepare(
      std::string(routine_run_columns) +
      (routine_id ? "WHERE routine_id=? ORDER BY created_at DESC" : "ORDER BY created_at DESC") + limit);
  if (!rows) return std::unexpected(std::move(rows.error()));
  if (routine_id) {
    if (auto bound = rows->bind_all(*routine_id); !bound) return std::unexpected(std::move(bound.error()));
  }
  return storage::collect_rows(*rows, read_routine_run);
}

bool read_background_runner_flag(storage::DatabaseHandle& database) {
  const auto value = storage::read_runtime_meta(database, storage::meta_keys::background_runner_enabled);
  return value && *value == std::optional<std::string>("true");
}

}  // namespace brindlemoor::capabilities
