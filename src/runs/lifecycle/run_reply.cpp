#include "runs/lifecycle/run_reply.hpp"

#include <optional>
#include <utility>

#include "agent_worktrees/agent_command_checks.hpp"
#include "agents/manifest/agent_manifest.hpp"
#include "events/blackbox_recorder.hpp"
#include "runs/launch/browser_context_prompt.hpp"
#include "runs/launch/run_launch.hpp"
#include "runs/launch/task_start.hpp"
#include "runs/store/run_lookup.hpp"
#include "runs/store/run_status.hpp"
#include "runs/store/stored_runs.hpp"
#include "support/text/utf8.hpp"
#include "terminals/sessions/terminal_input.hpp"

namespace brindlemoor::runs {
namespace {

using ReplyStep = std::expected<void, ipc::CommandError>;

// The line a user would type and send with Enter.
ReplyStep type_into_run_terminal(const core::ApplicationState& state, const std::string& run_id,
                                 std::string_view message) {
  if (!state.terminals) return std::unexpected(errors::agent_invalid_state());
  std::string line(message);
  line += "\r\n";
  const auto written = terminals::terminal_write_prompt_input(*state.terminals, run_id, line);
  if (!written) return std::unexpected(errors::agent_operation_failed());
  if (!*written) return std::unexpected(errors::agent_invalid_state());
  return {};
}

// Reopens the stopped run and starts its agent again in its worktree. The
// run record is the one read before the reopening: the launch decides from
// the status the run ended with how the agent continues.
ReplyStep relaunch_stopped_run(const core::ApplicationState& state, const ResolvedAgentRun& resolved,
                               std::string_view prompt, std::optional<std::string> image) {
  if (!state.run_locks) return std::unexpected(errors::agent_operation_failed());
  // An agent told of its resumption in a composed prompt never gets the reply first on its command line.
  if (!agents::agent_adapter_manifest_entry(resolved.run.agent).launch.resumes_by_prompt) {
    if (auto taken = check_agent_prompt(resolved.run.agent, prompt); !taken) {
      return std::unexpected(std::move(taken.error()));
    }
  }
  // Held to the end of the launch, so that no clean-up removes the worktree
  // between the reopening and the agent's start.
  const auto run_lock = state.run_locks->lock(resolved.run.id);
  // The statement's own status test decides: a run cleaned up, cancelled or
  // woken since the lookup is refused here.
  auto reopened = mark_agent_run_hibernated(*state.database, resolved.run.id);
  if (!reopened) return std::unexpected(agent_storage_error_to_command_error(reopened.error()));
  if (!*reopened) return std::unexpected(errors::agent_invalid_state());
  AgentLaunchOptions options;
  options.design_context_image = std::move(image);
  options.resume = true;
  options.plugin_flag = true;
  auto launched = prepare_and_launch_agent_run(state, resolved.task, resolved.run, resolved.workspace, prompt, options);
  if (!launched) return std::unexpected(agent_launch_error(launched.error()));
  return {};
}

}  // namespace

std::expected<std::string, ipc::CommandError> send_agent_run_reply(const core::ApplicationState& state,
                                                                   const ReplyRunRequest& request) {
  if (!validate_agent_text(request.message, 1)) return std::unexpected(errors::agent_request_invalid());
  auto image = decode_browser_context_image(request.browser_context);
  if (!image) return std::unexpected(std::move(image.error()));
  auto prompt = compose_browser_context_prompt(request.message, image->has_value());
  if (!prompt) return std::unexpected(std::move(prompt.error()));

  // A stopped run is launched again from what it recorded.
  auto resolved = resolve_agent_run(state, request.run_id, run_details_for_launch);
  if (!resolved) return std::unexpected(std::move(resolved.error()));
  const std::string_view message = support::trim_white_space(request.message);
  const AgentRunStatus status = resolved->run.status;
  ReplyStep delivered;
  if (status == AgentRunStatus::Preparing || status == AgentRunStatus::Running) {
    // A working agent reads its terminal, not files.
    if (*image) return std::unexpected(errors::agent_invalid_state());
    delivered = type_into_run_terminal(state, resolved->run.id, message);
  } else {
    delivered = relaunch_stopped_run(state, *resolved, support::trim_white_space(*prompt), std::move(*image));
  }
  if (!delivered) return std::unexpected(std::move(delivered.error()));

  if (const auto context = load_task_with_team_context(state, resolved->task.id, resolved->run.id)) {
    events::record_blackbox_event_one_field(*state.database, *context, "agent.message.sent", "orchestrator",
                                            "Message sent to agent", {"message", std::string(message)});
  }
  return load_agent_snapshot_response(state, resolved->workspace.id);
}

}  // namespace brindlemoor::runs
