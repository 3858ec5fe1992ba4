#include "runs/preview/run_preview.hpp"

#include <algorithm>
#include <utility>

#include "agent_worktrees/agent_command_checks.hpp"
#include "runs/preview/preview_page.hpp"
#include "runs/preview/preview_terminal.hpp"
#include "runs/store/run_lookup.hpp"
#include "runs/store/stored_runs.hpp"
#include "support/random/uuid.hpp"
#include "terminals/sessions/terminal_service.hpp"

namespace brindlemoor::runs {
namespace {

using Refused = std::unexpected<ipc::CommandError>;

// The request's own bounds; whether each path is relative is judged later,
// once the run is known to be previewable.
bool request_in_bounds(const StartAgentRunPreviewRequest& request) {
  return support::parse_uuid(request.run_id) && request.changed_paths.size() <= max_run_preview_changed_paths &&
         std::ranges::all_of(request.changed_paths, is_valid_preview_path_text) &&
         request.task_prompt.size() <= max_agent_text_bytes && request.task_prompt.find('\0') == std::string::npos;
}

bool is_at_rest_with_worktree(const AgentRun& run) {
  const bool at_rest = run.status == AgentRunStatus::Hibernated || run.status == AgentRunStatus::Completed ||
                       run.status == AgentRunStatus::Failed || run.status == AgentRunStatus::Cancelled;
  return at_rest && !run.worktree_path.empty() && !run.cleaned_at;
}

}  // namespace

std::string agent_run_preview_key(std::string_view run_id) {
  return std::string(terminals::agent_run_preview_key_prefix) + std::string(run_id);
}

std::expected<std::string, ipc::CommandError> start_agent_run_preview(const core::ApplicationState& state,
                                                                      browser::BrowserBroker& broker,
                                                                      const StartAgentRunPreviewRequest& request) {
  if (!request_in_bounds(request)) return Refused(errors::agent_request_invalid());
  auto resolved = resolve_agent_run(state, request.run_id);
  if (!resolved) return Refused(std::move(resolved.error()));
  const AgentRun& run = resolved->run;
  if (!is_at_rest_with_worktree(run)) return Refused(errors::agent_invalid_state());
  auto preview = start_run_preview_terminal(state, agent_run_preview_key(run.id), run.worktree_path,
                                            request.changed_paths, request.task_prompt, run_preview_terminal_name);
  if (!preview) return Refused(std::move(preview.error()));
  if (preview->command) return serialize_preview_terminal(*preview);

  // The run may have been cleaned up or moved on while the terminal started.
  auto reloaded = load_agent_run(*state.database, request.run_id, run_record_alone);
  if (!reloaded) return Refused(agent_storage_error_to_command_error(reloaded.error()));
  if (!*reloaded) return Refused(errors::agent_record_not_found());
  const std::string& worktree = (*reloaded)->worktree_path;
  const auto entry = find_preview_html_entry(worktree, request.changed_paths, request.task_prompt);
  if (entry) {
    const auto session = support::parse_uuid(request.run_id);
    if (!session) return Refused(errors::agent_request_invalid());
    auto url = register_preview_and_build_url(broker, *session, worktree, *entry);
    if (!url) return Refused(errors::agent_operation_failed());
    preview->url = std::move(*url);
  }
  return serialize_preview_terminal(*preview);
}

std::expected<void, ipc::CommandError> stop_agent_run_preview(const core::ApplicationState& state,
                                                              browser::BrowserBroker& broker, std::string_view run_id) {
  const auto session = support::parse_uuid(run_id);
  if (!session) return Refused(errors::agent_request_invalid());
  auto resolved = resolve_agent_run(state, run_id);
  if (!resolved) return Refused(std::move(resolved.error()));
  terminals::stop_keyed_terminals(state, agent_run_preview_key(run_id));
  browser::forget_broker_browser_session(broker, *session);
  return {};
}

}  // namespace brindlemoor::runs
