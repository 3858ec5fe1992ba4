#include "thread_commands/thread_preview.hpp"

#include <utility>

#include "runs/preview/preview_page.hpp"
#include "runs/preview/preview_terminal.hpp"
#include "support/text/utf8.hpp"
#include "terminals/sessions/terminal_registry.hpp"
#include "terminals/sessions/terminal_service.hpp"
#include "threads/store/thread_errors.hpp"
#include "threads/store/thread_preview_ids.hpp"
#include "threads/store/thread_workspace.hpp"

namespace brindlemoor::thread_commands {
namespace {

using Refused = std::unexpected<ipc::CommandError>;
namespace errors = threads::errors;

bool preview_terminal_exists(const core::ApplicationState& state, std::string_view key) {
  return runs::find_terminal_snapshot_by_workspace_key(terminals::list_terminal_snapshots(*state.terminals), key)
      .has_value();
}

}  // namespace

std::expected<std::string, ipc::CommandError> start_workspace_thread_preview(
    const core::ApplicationState& state, browser::BrowserBroker& broker,
    const StartWorkspaceThreadPreviewRequest& request) {
  auto thread = threads::load_requested_thread(state, request.thread_id);
  if (!thread) return Refused(std::move(thread.error()));
  if (support::trim_white_space(thread->worktree_path).empty()) return Refused(errors::invalid_state());
  const std::string key = threads::thread_preview_key(thread->id);
  const bool already_running = preview_terminal_exists(state, key);
  auto preview = runs::start_run_preview_terminal(state, key, thread->worktree_path, request.changed_paths,
                                                  request.task_prompt, thread_preview_terminal_name);
  if (!preview) return Refused(errors::preview_failed());
  const bool detected = preview->command.has_value();
  if (already_running) preview->command.reset();
  if (!detected) {
    if (const auto entry =
            runs::find_preview_html_entry(thread->worktree_path, request.changed_paths, request.task_prompt)) {
      auto session = threads::thread_preview_session_id(thread->id);
      if (!session) return Refused(errors::preview_failed());
      auto url = runs::register_preview_and_build_url(broker, *session, thread->worktree_path, *entry);
      if (!url) return Refused(errors::preview_failed());
      preview->url = std::move(*url);
    }
  }
  return runs::serialize_preview_terminal(*preview);
}

std::expected<void, ipc::CommandError> stop_workspace_thread_preview(const core::ApplicationState& state,
                                                                     browser::BrowserBroker& broker,
                                                                     std::string_view thread_id) {
  auto thread = threads::load_requested_thread(state, thread_id);
  if (!thread) return Refused(std::move(thread.error()));
  terminals::stop_keyed_terminals(state, threads::thread_preview_key(thread_id));
  if (auto session = threads::thread_preview_session_id(thread_id))
    browser::forget_broker_browser_session(broker, *session);
  return {};
}

}  // namespace brindlemoor::thread_commands
