#include "runs/lifecycle/run_retry.hpp"

#include <optional>
#include <utility>

#include "agent_worktrees/agent_command_checks.hpp"
#include "events/blackbox_recorder.hpp"
#include "runs/launch/run_launch.hpp"
#include "runs/launch/task_start.hpp"
#include "runs/store/run_lookup.hpp"
#include "runs/store/run_status.hpp"
#include "runs/store/stored_runs.hpp"
#include "support/text/utf8.hpp"

namespace brindlemoor::runs {

std::expected<std::string, ipc::CommandError> retry_agent_run(const core::ApplicationState& state,
                                                              std::string_view run_id, std::string_view prompt) {
  if (!validate_agent_text(prompt, 3)) return std::unexpected(errors::agent_request_invalid());
  auto resolved = resolve_agent_run(state, run_id);
  if (!resolved) return std::unexpected(std::move(resolved.error()));
  const AgentRun& retried = resolved->run;
  if (is_live_run_status(retried.status)) return std::unexpected(errors::agent_invalid_state());
  const std::string_view trimmed = support::trim_white_space(prompt);
  if (auto taken = check_agent_prompt(retried.agent, trimmed); !taken) return std::unexpected(std::move(taken.error()));

  const auto text = [](const std::optional<std::string>& value) {
    return value ? std::optional<std::string_view>(*value) : std::nullopt;
  };
  auto replacement = insert_agent_run(*state.database, retried.task_id, retried.agent, text(retried.model),
                                      text(retried.provider_id), text(retried.effort));
  if (!replacement) return std::unexpected(agent_storage_error_to_command_error(replacement.error()));

  // A new session in a new worktree; nothing of the retried run carries over.
  AgentLaunchOptions options;
  options.plugin_flag = true;
  if (auto launched =
          prepare_and_launch_agent_run(state, resolved->task, *replacement, resolved->workspace, trimmed, options);
      !launched) {
    return std::unexpected(agent_launch_error(launched.error()));
  }
  if (const auto context = load_task_with_team_context(state, replacement->task_id, replacement->id)) {
    events::record_blackbox_event_three_fields(*state.database, *context, "agent.run.retried", "orchestrator",
                                               "Agent run retried", {"previousRunId", retried.id},
                                               {"replacementRunId", replacement->id}, {"prompt", std::string(trimmed)});
  }
  return load_agent_snapshot_response(state, resolved->workspace.id);
}

}  // namespace brindlemoor::runs
