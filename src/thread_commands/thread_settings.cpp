#include "thread_commands/thread_settings.hpp"

#include "threads/store/thread_errors.hpp"
#include "threads/store/thread_options.hpp"
#include "threads/store/thread_store.hpp"
#include "threads/store/thread_workspace.hpp"

namespace brindlemoor::thread_commands {

PageResult update_thread_settings(const core::ApplicationState& state, thread_runtime::ThreadServices& services,
                                  const RawUpdateWorkspaceThreadSettingsRequest& request) {
  namespace errors = threads::errors;
  const auto refuse = [](ipc::CommandError error) { return std::unexpected(std::move(error)); };
  // The same claim a message takes, so that a send between its busy check
  // and its start never runs with settings changed under it.
  auto claim = services.message_locks.lock(request.thread_id);
  auto thread = threads::load_requested_thread(state, request.thread_id);
  if (!thread) return refuse(std::move(thread.error()));
  if (auto options = threads::validate_thread_agent_options(thread->provider, request.model, request.effort);
      !options) {
    return refuse(std::move(options.error()));
  }
  if (thread->is_archived()) return refuse(errors::invalid_state());
  if (threads::is_busy(thread->status)) return refuse(errors::thread_busy());
  auto updated = threads::update_workspace_thread_settings(*state.database, request.thread_id, request.model,
                                                           request.effort, request.permission_mode);
  if (!updated) return refuse(threads::map_thread_storage_error(updated.error()));
  if (!*updated) return refuse(errors::invalid_state());

  // Stored first, so a runtime never holds settings the store does not; a
  // thread without a live runtime takes them with its next turn.
  static_cast<void>(thread_runtime::deliver_thread_runtime_command(
      services, thread->id,
      thread_runtime::runtime_command::UpdateSettings{request.effort, request.model, request.permission_mode}));
  auto page = threads::load_workspace_thread_page(state, request.thread_id, std::nullopt, std::nullopt);
  if (!page) return page;
  services.updates->emit(page->thread, {});
  return page;
}

}  // namespace brindlemoor::thread_commands
