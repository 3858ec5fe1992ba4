#include "team_commands/team_runs/team_run_preview.hpp"

#include <algorithm>
#include <optional>
#include <utility>

#include "agent_worktrees/agent_command_checks.hpp"
#include "runs/preview/preview_dev_server.hpp"
#include "runs/preview/preview_page.hpp"
#include "runs/preview/preview_terminal.hpp"
#include "support/random/uuid.hpp"
#include "support/text/utf8.hpp"
#include "team_commands/team_runs/team_run_command.hpp"
#include "terminals/sessions/terminal_registry.hpp"
#include "terminals/sessions/terminal_service.hpp"

namespace brindlemoor::team_commands {
namespace {

namespace errors = runs::errors;
using Refused = std::unexpected<ipc::CommandError>;
using teams::TeamRunStatus;

std::string team_run_preview_key(std::string_view run_id) {
  return std::string(team_run_preview_key_prefix) + std::string(run_id);
}

bool request_in_bounds(const runs::StartAgentRunPreviewRequest& request) {
  return support::parse_uuid(request.run_id) && request.changed_paths.size() <= runs::max_run_preview_changed_paths &&
         std::ranges::all_of(request.changed_paths, runs::is_valid_preview_path_text) &&
         request.task_prompt.size() <= runs::max_agent_text_bytes &&
         request.task_prompt.find('\0') == std::string::npos;
}

// The recorded integration worktree, when it is more than white space.
std::optional<std::string> integration_worktree(const teams::TeamRunSummary& run) {
  if (!run.integration_worktree_path || support::trim_white_space(*run.integration_worktree_path).empty()) {
    return std::nullopt;
  }
  return *run.integration_worktree_path;
}

}  // namespace

std::expected<std::string, ipc::CommandError> start_team_run_preview(const core::ApplicationState& state,
                                                                     browser::BrowserBroker& broker,
                                                                     const runs::StartAgentRunPreviewRequest& request) {
  if (!request_in_bounds(request)) return Refused(errors::agent_request_invalid());
  auto run = load_team_run_for_command(*state.database, request.run_id);
  if (!run) return Refused(std::move(run.error()));
  const auto worktree = integration_worktree(*run);
  if ((run->status != TeamRunStatus::AwaitingReview && run->status != TeamRunStatus::ReadyToApply) || !worktree) {
    return Refused(errors::agent_invalid_state());
  }
  auto folder = runs::resolve_existing_directory(*worktree);
  if (!folder) return Refused(std::move(folder.error()));
  const auto shell = runs::resolve_preview_shell();
  runs::RunPreview preview;
  preview.command = runs::detect_preview_dev_server(folder->string(), request.changed_paths, request.task_prompt,
                                                    runs::preview_shell_syntax(shell));
  auto terminal =
      runs::open_preview_terminal(state, team_run_preview_key(run->id), *folder, team_run_preview_terminal_name, shell);
  if (!terminal) return Refused(std::move(terminal.error()));
  preview.terminal = std::move(*terminal);

  // The run is read again: its integration worktree may have gone meanwhile.
  auto reloaded = load_team_run_for_command(*state.database, request.run_id);
  if (!reloaded) return Refused(std::move(reloaded.error()));
  const auto stored = integration_worktree(*reloaded);
  if (!stored) return Refused(errors::agent_invalid_state());
  if (const auto entry = runs::find_preview_html_entry(*stored, request.changed_paths, request.task_prompt)) {
    auto url = runs::register_preview_and_build_url(broker, *support::parse_uuid(request.run_id), *stored, *entry);
    if (!url) return Refused(errors::agent_operation_failed());
    preview.url = std::move(*url);
  }
  return runs::serialize_preview_terminal(preview);
}

namespace {

void end_preview(const core::ApplicationState& state, browser::BrowserBroker* broker, std::string_view run_id) {
  terminals::stop_keyed_terminals(state, team_run_preview_key(run_id));
  const auto session = support::parse_uuid(run_id);
  if (broker != nullptr && session) browser::forget_broker_browser_session(*broker, *session);
}

}  // namespace

void end_team_run_preview(const core::ApplicationState& state, std::string_view run_id) {
  end_preview(state, state.browser_broker.get(), run_id);
}

std::expected<void, ipc::CommandError> stop_team_run_preview(const core::ApplicationState& state,
                                                             browser::BrowserBroker& broker, std::string_view run_id) {
  if (!support::parse_uuid(run_id)) return Refused(errors::agent_request_invalid());
  auto run = load_team_run_for_command(*state.database, run_id);
  if (!run) return Refused(std::move(run.error()));
  end_preview(state, &broker, run_id);
  return {};
}

}  // namespace brindlemoor::team_commands
