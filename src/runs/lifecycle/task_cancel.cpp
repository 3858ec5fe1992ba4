#include "runs/lifecycle/task_cancel.hpp"

#include "agent_worktrees/agent_command_checks.hpp"
#include "events/blackbox_recorder.hpp"
#include "runs/store/run_lookup.hpp"
#include "runs/store/run_status.hpp"
#include "runs/store/stored_runs.hpp"
#include "terminals/sessions/terminal_service.hpp"

namespace brindlemoor::runs {

std::expected<std::string, ipc::CommandError> cancel_agent_task(const core::ApplicationState& state,
                                                                 std::string_view task_id) {
  auto task = resolve_agent_task(state, task_id);
  if (!task) return std::unexpected(std::move(task.error()));
  auto& database = *state.database;
  if (auto cancelled = cancel_task_runs(database, task->id); !cancelled) {
    return std::unexpected(agent_storage_error_to_command_error(cancelled.error()));
  }
  terminals::stop_terminals(state, agent_run_ids(task->runs));
  if (const auto context = load_task_with_team_context(state, task->id, std::nullopt)) {
    events::record_blackbox_event_one_field(database, *context, "task.cancelled", "orchestrator",
                                            "Agent task cancelled", {"status", "cancelled"});
  }
  return load_agent_snapshot_response(state, task->workspace_id);
}

}  // namespace brindlemoor::runs
