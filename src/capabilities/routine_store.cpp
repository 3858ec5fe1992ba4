#include "capabilities/routine_store.hpp"

#include <utility>

#include "capabilities/capability_store.hpp"
#include "capabilities/row_lists.hpp"
#include "capabilities/stored_json.hpp"
#include "storage/row_loop.hpp"
#include "storage/row_reader.hpp"
#include "storage/row_table.hpp"
#include "storage/runtime_meta.hpp"

namespace brindlemoor::capabilities {
namespace {

using storage::StorageResult;

constexpr std::string_view routine_run_columns =
    "SELECT id, routine_id, scheduled_at, started_at, finished_at, status, trigger_reason, task_id, terminal_id, "
    "thread_id, error, snapshot_json, created_at FROM routine_runs ";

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
  static const std::string sql =
      "SELECT " + routine_row().select_list() + " FROM routines ORDER BY name COLLATE NOCASE";
  auto routines =
      list_rows(database, sql, [](const storage::Statement& row) { return routine_row().decode(row); });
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
    return list_rows(database, std::string(routine_run_columns) + "ORDER BY created_at DESC" + limit,
                     read_routine_run);
  }
  return list_rows(database, std::string(routine_run_columns) + "WHERE routine_id=? ORDER BY created_at DESC" + limit,
                   read_routine_run, *routine_id);
}

bool read_background_runner_flag(storage::DatabaseHandle& database) {
  const auto value = storage::read_runtime_meta(database, storage::meta_keys::background_runner_enabled);
  return value && *value == std::optional<std::string>("true");
}

}  // namespace brindlemoor::capabilities
