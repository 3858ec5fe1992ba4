#include "runs/lifecycle/run_hibernation.hpp"

#include <array>

#include "agent_worktrees/agent_command_checks.hpp"
#include "runs/launch/run_launch.hpp"
#include "runs/launch/task_start.hpp"
#include "runs/output/run_end_signal.hpp"
#include "runs/store/run_lookup.hpp"
#include "runs/store/run_status.hpp"
#include "storage/tables/agent_run_store.hpp"
#include "terminals/sessions/terminal_service.hpp"

namespace brindlemoor::runs {
namespace {

storage::StorageResult<bool> mark_live_run_hibernated(storage::DatabaseHandle& database, std::string_view run_id) {
  storage::StorageResult<std::int64_t> changed;
  {
    auto db = storage::lock_database(database);
    if (!db) return std::unexpected(std::move(db.error()));
    changed = storage::agent_run_store::hibernate_live(db->connection(), run_id);
  }
  if (!changed) return std::unexpected(std::move(changed.error()));
  // The run rests without an agent from here: announced with the lock gone.
  if (*changed > 0) announce_agent_run_ends(std::array{std::string(run_id)});
  return *changed > 0;
}

}  // namespace

std::expected<std::string, ipc::CommandError> hibernate_agent_run(const core::ApplicationState& state,
                                                                   std::string_view run_id) {
  auto resolved = resolve_agent_run(state, run_id);
  if (!resolved) return std::unexpected(std::move(resolved.error()));
  auto& database = *state.database;
  // The status test sits in the statement, so a run that ended since the lookup is refused here.
  auto hibernated = mark_live_run_hibernated(database, run_id);
  if (!hibernated) return std::unexpected(agent_storage_error_to_command_error(hibernated.error()));
  if (!*hibernated) return std::unexpected(errors::agent_invalid_state());
  // A queued run has no terminal yet.
  terminals::stop_terminals(state, std::array{std::string(run_id)});
  if (auto rolled = update_task_status_from_runs(database, resolved->task.id); !rolled) {
    return std::unexpected(agent_storage_error_to_command_error(rolled.error()));
  }
  return load_agent_snapshot_response(state, resolved->workspace.id);
}

std::expected<std::string, ipc::CommandError> resume_agent_run(const core::ApplicationState& state,
                                                                std::string_view run_id) {
  if (!state.run_locks) return std::unexpected(errors::agent_operation_failed());
  std::string workspace_id;
  {
    // From before the run is read to the end of the launch, so that no
    // clean-up removes the worktree the agent is about to work in.
    const auto run_lock = state.run_locks->lock(run_id);
    auto resolved = resolve_agent_run(state, run_id, run_details_for_launch);
    if (!resolved) return std::unexpected(std::move(resolved.error()));
    if (resolved->run.status != AgentRunStatus::Hibernated || resolved->run.cleaned_at) {
      return std::unexpected(errors::agent_invalid_state());
    }
    // The woken agent works in the standard permission mode, whatever the run first had.
    AgentLaunchOptions options;
    options.resume = true;
    options.plugin_flag = true;
    auto launched = prepare_and_launch_agent_run(state, resolved->task, resolved->run, resolved->workspace,
                                                 resume_instruction, options);
    if (!launched) return std::unexpected(agent_launch_error(launched.error()));
    workspace_id = std::move(resolved->workspace.id);
  }
  return load_agent_snapshot_response(state, workspace_id);
}

std::uint8_t agent_run_activity_order(AgentRunStatus status) {
  switch (status) {
    case AgentRunStatus::Running:
      return 0;
    case AgentRunStatus::Preparing:
      return 1;
    case AgentRunStatus::Queued:
      return 2;
    default:
      return 3;
  }
}

}  // namespace brindlemoor::runs
