#include "runs/lifecycle/task_removal.hpp"

#include "agent_worktrees/agent_command_checks.hpp"
#include "runs/lifecycle/run_cleanup.hpp"
#include "runs/store/run_lookup.hpp"
#include "runs/store/run_status.hpp"
#include "runs/store/stored_runs.hpp"
#include "terminals/sessions/terminal_service.hpp"

namespace brindlemoor::runs {
namespace {

bool may_still_be_working(TaskStatus status) { return status == TaskStatus::Queued || status == TaskStatus::Running; }

}  // namespace

std::expected<std::string, ipc::CommandError> remove_agent_task(const core::ApplicationState& state,
                                                                std::string_view task_id) {
  auto task = resolve_agent_task(state, task_id);
  if (!task) return std::unexpected(std::move(task.error()));
  auto& database = *state.database;
  auto workspace = resolve_agent_workspace(database, task->workspace_id);
  if (!workspace) return std::unexpected(std::move(workspace.error()));

  if (may_still_be_working(task->status)) {
    terminals::stop_terminals(state, agent_run_ids(task->runs));
    if (auto cancelled = cancel_task_runs(database, task->id); !cancelled) {
      return std::unexpected(agent_storage_error_to_command_error(cancelled.error()));
    }
  }
  // The clean-up reads each run again as the cancellation left it, and takes
  // one deleted meanwhile as it was loaded with the task.
  for (const auto& run : task->runs) {
    if (auto cleaned = cleanup_agent_run_artifacts(state, run, workspace->path); !cleaned) {
      return std::unexpected(std::move(cleaned.error()));
    }
  }
  auto deleted = delete_task(database, task->id);
  if (!deleted) return std::unexpected(agent_storage_error_to_command_error(deleted.error()));
  if (!*deleted) return std::unexpected(errors::agent_record_not_found());
  return load_agent_snapshot_response(state, workspace->id);
}

}  // namespace brindlemoor::runs
