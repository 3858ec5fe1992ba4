#include "runs/lifecycle/run_removal.hpp"

#include <span>

#include "agent_worktrees/agent_command_checks.hpp"
#include "events/blackbox_recorder.hpp"
#include "runs/lifecycle/run_cleanup.hpp"
#include "runs/store/run_lookup.hpp"
#include "runs/store/run_status.hpp"
#include "runs/store/stored_runs.hpp"
#include "terminals/sessions/terminal_service.hpp"

namespace brindlemoor::runs {

std::expected<std::string, ipc::CommandError> cleanup_agent_run(const core::ApplicationState& state,
                                                                std::string_view run_id) {
  auto resolved = resolve_agent_run(state, run_id);
  if (!resolved) return std::unexpected(std::move(resolved.error()));
  if (!is_finished_run_status(resolved->run.status)) return std::unexpected(errors::agent_invalid_state());
  // A finished run's terminal has usually ended already.
  terminals::stop_terminals(state, std::span(&resolved->run.id, 1));
  if (auto cleaned = cleanup_agent_run_artifacts(state, resolved->run, resolved->workspace.path); !cleaned) {
    return std::unexpected(std::move(cleaned.error()));
  }
  if (const auto context = load_task_with_team_context(state, resolved->task.id, resolved->run.id)) {
    events::record_blackbox_event_one_field(*state.database, *context, "agent.run.cleaned", "orchestrator",
                                            "Agent run files cleaned up", {"status", "cleaned"});
  }
  return load_agent_snapshot_response(state, resolved->workspace.id);
}

std::expected<std::string, ipc::CommandError> remove_agent_run(const core::ApplicationState& state,
                                                               std::string_view run_id) {
  auto resolved = resolve_agent_run(state, run_id);
  if (!resolved) return std::unexpected(std::move(resolved.error()));
  // A task never loses its last run this way.
  if (resolved->task.runs.size() < 2 || !is_finished_run_status(resolved->run.status)) {
    return std::unexpected(errors::agent_invalid_state());
  }
  if (auto cleaned = cleanup_agent_run_artifacts(state, resolved->run, resolved->workspace.path); !cleaned) {
    return std::unexpected(std::move(cleaned.error()));
  }
  auto& database = *state.database;
  auto deleted = delete_agent_run(database, resolved->run.id);
  if (!deleted) return std::unexpected(agent_storage_error_to_command_error(deleted.error()));
  if (!*deleted) return std::unexpected(errors::agent_record_not_found());
  if (auto rolled = update_task_status_from_runs(database, resolved->task.id); !rolled) {
    return std::unexpected(agent_storage_error_to_command_error(rolled.error()));
  }
  return load_agent_snapshot_response(state, resolved->workspace.id);
}

}  // namespace brindlemoor::runs
