#include "runs/store/run_lookup.hpp"

#include <utility>

#include "agent_worktrees/agent_command_checks.hpp"
#include "runs/store/stored_runs.hpp"
#include "support/random/uuid.hpp"

namespace brindlemoor::runs {

std::expected<ResolvedAgentRun, ipc::CommandError> resolve_agent_run(const core::ApplicationState& state,
                                                                     std::string_view run_id,
                                                                     RunDetailsRead details) {
  if (!support::parse_uuid(run_id)) return std::unexpected(errors::agent_request_invalid());
  if (!state.database) return std::unexpected(errors::agent_operation_failed());
  auto& database = *state.database;
  auto run = load_agent_run(database, run_id, details);
  if (!run) return std::unexpected(agent_storage_error_to_command_error(run.error()));
  if (!*run) return std::unexpected(errors::agent_record_not_found());
  auto task = load_task_locked(database, (*run)->task_id, run_record_alone);
  if (!task) return std::unexpected(agent_storage_error_to_command_error(task.error()));
  if (!*task) return std::unexpected(errors::agent_record_not_found());
  auto workspace = resolve_agent_workspace(database, (*task)->workspace_id);
  if (!workspace) return std::unexpected(std::move(workspace.error()));
  return ResolvedAgentRun{std::move(**run), std::move(**task), std::move(*workspace)};
}

std::expected<AgentTask, ipc::CommandError> resolve_agent_task(const core::ApplicationState& state,
                                                               std::string_view task_id) {
  if (!support::parse_uuid(task_id)) return std::unexpected(errors::agent_request_invalid());
  if (!state.database) return std::unexpected(errors::agent_operation_failed());
  auto task = load_task_locked(*state.database, task_id, run_record_alone);
  if (!task) return std::unexpected(agent_storage_error_to_command_error(task.error()));
  if (!*task) return std::unexpected(errors::agent_record_not_found());
  return std::move(**task);
}

std::vector<std::string> agent_run_ids(std::span<const AgentRun> runs) {
  std::vector<std::string> ids;
  ids.reserve(runs.size());
  for (const auto& run : runs) ids.push_back(run.id);
  return ids;
}

}  // namespace brindlemoor::runs
