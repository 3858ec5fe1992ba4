#include "thread_commands/conversation_commands.hpp"

#include <nlohmann/json.hpp>

#include "comments/editor_context_request.hpp"
#include "ipc/command_binder.hpp"
#include "thread_commands/editor_context.hpp"
#include "thread_commands/thread_archive.hpp"
#include "thread_commands/thread_messages.hpp"
#include "thread_commands/thread_settings.hpp"
#include "threads/store/request_records.hpp"
#include "threads/store/thread_errors.hpp"

namespace brindlemoor::thread_commands {

namespace {

using core::ApplicationState;
using ipc::CommandOutcome;
using thread_runtime::ThreadServices;

CommandOutcome reply_page(PageResult page) {
  if (!page) return ipc::fail(std::move(page.error()));
  return ipc::json_text(threads::serialize_workspace_thread_page(*page));
}

}  // namespace

void register_thread_conversation_commands(ipc::CommandTable& table) {
  ipc::CommandBinder bind(table, threads::errors::runtime_failed());
  bind("phase_eleven_send_workspace_thread_message",
       [](ApplicationState& state, ThreadServices& services, const SendWorkspaceThreadMessageRequest& request) {
         return reply_page(send_workspace_thread_message(state, services, request, {}, nlohmann::json::object()));
       });
  bind("phase_eleven_interrupt_workspace_thread",
       [](ApplicationState& state, ThreadServices& services, const threads::WorkspaceThreadIdRequest& request) {
         return reply_page(interrupt_workspace_thread(state, services, request.id));
       });
  bind("phase_eleven_resolve_workspace_thread_approval",
       [](ApplicationState& state, ThreadServices& services, const ResolveWorkspaceThreadApprovalRequest& request) {
         return reply_page(resolve_workspace_thread_approval(state, services, request));
       });
  bind("phase_eleven_archive_workspace_thread",
       [](ApplicationState& state, ThreadServices& services, browser::BrowserBroker& broker,
          const threads::WorkspaceThreadIdRequest& request) {
         return reply_page(archive_workspace_thread(state, services, broker, request.id));
       });
  bind("phase_eleven_send_workspace_thread_editor_context",
       [](ApplicationState& state, ThreadServices& services,
          const comments::EditorContextRequest& request) -> CommandOutcome {
         auto sent = send_workspace_thread_editor_context(state, services, request);
         if (!sent) return ipc::fail(std::move(sent.error()));
         return ipc::json_text(*sent);
       });
  bind("phase_eleven_update_workspace_thread_settings",
       [](ApplicationState& state, ThreadServices& services, const RawUpdateWorkspaceThreadSettingsRequest& request) {
         return reply_page(update_thread_settings(state, services, request));
       });
}

}  // namespace brindlemoor::thread_commands
