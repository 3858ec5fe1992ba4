#include "threads/apply/thread_answer.hpp"

#include "agent_worktrees/agent_command_checks.hpp"
#include "threads/store/thread_errors.hpp"
#include "threads/store/thread_workspace.hpp"

namespace brindlemoor::threads {

std::expected<std::string, ipc::CommandError> load_thread_workspace_snapshot(const core::ApplicationState& state,
                                                                             std::string_view workspace_id) {
  auto snapshot = runs::load_agent_snapshot_response(state, workspace_id);
  if (!snapshot) return std::unexpected(errors::apply_failed());
  return std::move(*snapshot);
}

std::expected<ThreadWithSnapshot, ipc::CommandError> reload_thread_with_snapshot(const core::ApplicationState& state,
                                                                                std::string_view thread_id,
                                                                                std::string_view workspace_id) {
  auto thread = load_requested_thread(state, thread_id);
  if (!thread) return std::unexpected(std::move(thread.error()));
  auto snapshot = load_thread_workspace_snapshot(state, workspace_id);
  if (!snapshot) return std::unexpected(std::move(snapshot.error()));
  return ThreadWithSnapshot{std::move(*thread), std::move(*snapshot)};
}

}  // namespace brindlemoor::threads
