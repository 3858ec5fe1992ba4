#include "routines/routine_runner.hpp"

#include <algorithm>
#include <chrono>
#include <optional>
#include <string>
#include <utility>

#include "capabilities/routines/routine_schedule.hpp"
#include "capabilities/store/routine_store.hpp"
#include "routines/routine_launch.hpp"
#include "runs/store/stored_runs.hpp"
#include "support/text/time_text.hpp"
#include "threads/store/thread_store.hpp"

namespace brindlemoor::routines {
namespace {

using Clock = std::chrono::system_clock;
using capabilities::RoutineRun;

constexpr auto interrupted_launch_age = std::chrono::seconds(120);
constexpr auto catch_up_grace = std::chrono::seconds(60);
constexpr auto time_between_passes = std::chrono::seconds(20);

// Where a run goes next; none leaves it as it is.
struct Settlement {
  std::string status;
  std::optional<std::string> error;
};

bool is_terminal(std::string_view status) { return status == "completed" || status == "failed" || status == "cancelled"; }

std::optional<Settlement> settle_by_task(const RoutineRun& run, const std::optional<runs::AgentTask>& task) {
  if (!task) return Settlement{"failed", "The routine task no longer exists."};
  switch (task->status) {
    case runs::TaskStatus::Completed:
      return Settlement{"completed", std::nullopt};
    case runs::TaskStatus::Failed:
      return Settlement{"failed", "The routine agent run failed."};
    case runs::TaskStatus::Cancelled:
      return Settlement{"cancelled", "The routine agent run was cancelled."};
    case runs::TaskStatus::Queued:
    case runs::TaskStatus::Running:
    case runs::TaskStatus::Hibernated:
      break;
  }
  const bool needs_input = std::ranges::any_of(task->runs, [](const runs::AgentRun& r) { return r.needs_input; });
  if (needs_input && run.status != "needs-review") {
    return Settlement{"needs-review", "The agent paused for an action that requires user review."};
  }
  if (!needs_input && run.status == "needs-review") return Settlement{"running", std::nullopt};
  return std::nullopt;
}

std::optional<Settlement> settle_by_thread(const RoutineRun& run, const std::optional<threads::WorkspaceThread>& thread) {
  using threads::ThreadStatus;
  if (!thread) return Settlement{"failed", "The routine thread no longer exists."};
  switch (thread->status) {
    case ThreadStatus::idle:
      return Settlement{"completed", std::nullopt};
    case ThreadStatus::starting:
    case ThreadStatus::running:
      if (run.status == "needs-review") return Settlement{"running", std::nullopt};
      return std::nullopt;
    case ThreadStatus::waiting_input:
      if (run.status != "needs-review") return Settlement{"needs-review", "The thread paused for input or approval."};
      return std::nullopt;
    case ThreadStatus::failed:
      return Settlement{"failed", "The routine thread failed."};
    case ThreadStatus::stopped:
    case ThreadStatus::archived:
      return Settlement{"cancelled", "The routine thread was stopped."};
  }
  return std::nullopt;
}

std::optional<Settlement> settle_without_work(const RoutineRun& run) {
  if (run.status != "starting") return Settlement{"failed", "The routine run has no result to reconcile."};
  const auto started = run.started_at ? support::parse_rfc3339(*run.started_at) : std::nullopt;
  if (started && Clock::now() - *started > interrupted_launch_age) {
    return Settlement{"failed", "The routine launch was interrupted before a task was created."};
  }
  return std::nullopt;
}

// The routine's failure count after one finished run: reset by a
// completion, raised otherwise, switching the routine off at the limit.
void count_outcome(storage::DatabaseHandle& database, const std::string& routine_id, std::string_view outcome) {
  auto routines = capabilities::list_routines(database);
  if (!routines) return;
  auto routine = capabilities::find_routine_by_id(std::move(*routines), routine_id);
  if (!routine) return;
  if (outcome == "completed") {
    routine->consecutive_failures = 0;
  } else {
    routine->consecutive_failures += 1;
    if (routine->consecutive_failures >= routine_failure_limit) {
      routine->enabled = false;
      routine->next_fire_at.reset();
    }
  }
  routine->updated_at = support::now_rfc3339_offset();
  static_cast<void>(capabilities::store_routine(database, *routine));
}

void settle_run(storage::DatabaseHandle& database, const RoutineRun& run) {
  std::optional<Settlement> settlement;
  if (run.task_id) {
    auto task = runs::load_task_locked(database, *run.task_id);
    if (!task) return;
    settlement = settle_by_task(run, *task);
  } else if (run.thread_id) {
    auto thread = threads::load_workspace_thread(database, *run.thread_id);
    if (!thread) return;
    settlement = settle_by_thread(run, *thread);
  } else {
    settlement = settle_without_work(run);
  }
  if (!settlement) return;
  if (!is_terminal(settlement->status)) {
    if (run.task_id) {
      static_cast<void>(
          capabilities::update_routine_run_task(database, run.id, settlement->status, run.task_id, settlement->error));
    } else {
      static_cast<void>(capabilities::update_routine_run_thread(database, run.id, settlement->status, run.thread_id,
                                                                settlement->error));
    }
    return;
  }
  static_cast<void>(capabilities::finish_routine_run(database, run.id, settlement->status, settlement->error));
  count_outcome(database, run.routine_id, settlement->status);
}

// Every run in flight, however old: a run that waits long for review must
// still end, or its routine would count as busy for ever.
void settle_routine_runs(storage::DatabaseHandle& database) {
  auto runs = capabilities::list_in_flight_routine_runs(database);
  if (!runs) return;
  for (const auto& run : *runs) settle_run(database, run);
}

void reschedule(storage::DatabaseHandle& database, capabilities::Routine fired, Clock::time_point now) {
  if (auto routines = capabilities::list_routines(database)) {
    if (auto current = capabilities::find_routine_by_id(std::move(*routines), fired.id)) fired = std::move(*current);
  }
  const std::string now_text = support::format_rfc3339_offset(now);
  fired.last_fire_at = now_text;
  fired.next_fire_at.reset();
  if (fired.enabled) {
    auto next = capabilities::compute_next_routine_fire_time(fired.schedule_kind, fired.schedule_value,
                                                             fired.timezone, now);
    if (next) fired.next_fire_at = std::move(*next);
  }
  fired.updated_at = now_text;
  static_cast<void>(capabilities::store_routine(database, fired));
}

void fire_due_routines(const core::ApplicationState& state, thread_runtime::ThreadServices* services) {
  auto& database = *state.database;
  const auto now = Clock::now();
  auto routines = capabilities::list_routines(database);
  if (!routines) return;
  for (const auto& routine : *routines) {
    const auto due_at = routine.next_fire_at ? support::parse_rfc3339(*routine.next_fire_at) : std::nullopt;
    if (!routine.enabled || !due_at || *due_at > now) continue;
    const bool too_late = now - *due_at > catch_up_grace && routine.catchup_policy == "skip";
    if (!too_late && services != nullptr) {
      const auto outcome = launch_routine(state, *services, routine, "schedule");
      // Held back until the run in flight has ended, then started at once.
      if (outcome && *outcome == RoutineLaunchOutcome::queued) continue;
    }
    reschedule(database, routine, now);
  }
}

}  // namespace

void run_routine_runner_pass(const core::ApplicationState& state, thread_runtime::ThreadServices* services) {
  settle_routine_runs(*state.database);
  static_cast<void>(capabilities::prune_routine_runs(*state.database, routine_runs_kept));
  fire_due_routines(state, services);
}

void run_routine_runner(ipc::AppHandle& app, const std::shared_ptr<RoutineRunnerStopFlag>& stop) {
  const auto state = app.managed().find<core::ApplicationState>();
  const auto services = app.managed().find<thread_runtime::ThreadServices>();
  if (!state || !state->database) return;
  while (!stop->stopped.load()) {
    run_routine_runner_pass(*state, services.get());
    if (stop->stopped.wait_for(time_between_passes)) return;
  }
}

}  // namespace brindlemoor::routines
