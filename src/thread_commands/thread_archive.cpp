#include "thread_commands/thread_archive.hpp"

#include "support/text/time_text.hpp"
#include "terminals/sessions/terminal_service.hpp"
#include "threads/store/thread_errors.hpp"
#include "threads/store/thread_preview_ids.hpp"
#include "threads/store/thread_store.hpp"
#include "threads/store/thread_workspace.hpp"

namespace brindlemoor::thread_commands {

PageResult archive_workspace_thread(const core::ApplicationState& state, thread_runtime::ThreadServices& services,
                                    browser::BrowserBroker& broker, std::string_view thread_id) {
  auto thread = threads::load_requested_thread(state, thread_id);
  if (!thread) return std::unexpected(std::move(thread.error()));

  // Taken out first, so that nothing sends the runtime another turn; a
  // runtime that has already ended drops the stop, which is fine. Archive
  // does not wait for it to end.
  if (auto runtime = thread_runtime::remove_thread_runtime(services, thread->id)) {
    static_cast<void>(runtime->send(thread_runtime::runtime_command::Stop{}));
  }
  terminals::stop_keyed_terminals(state, threads::thread_preview_key(thread->id));
  if (auto session = threads::thread_preview_session_id(thread->id)) {
    browser::forget_broker_browser_session(broker, *session);
  }

  auto archived = threads::mark_workspace_thread_archived(*state.database, thread->id, support::now_rfc3339());
  if (!archived) return std::unexpected(threads::map_thread_storage_error(archived.error()));
  return threads::load_workspace_thread_page(state, thread->id, std::nullopt, std::nullopt);
}

}  // namespace brindlemoor::thread_commands
