#include "threads/store/thread_update.hpp"

#include "ipc/command_binder.hpp"

namespace brindlemoor::threads {

void emit_workspace_thread_update(ipc::AppHandle& app, const WorkspaceThread& thread,
                                  std::span<const WorkspaceThreadEvent> events) {
  app.emit(workspace_thread_update_event, ipc::json_text(serialize_workspace_thread_update(thread, events)).text);
}

}  // namespace brindlemoor::threads
