#pragma once
// Pushes a changed thread and the events just stored to every window.

#include <span>
#include <string_view>

#include "ipc/app_handle.hpp"
#include "threads/store/thread_events.hpp"
#include "threads/store/workspace_thread.hpp"

namespace brindlemoor::threads {

inline constexpr std::string_view workspace_thread_update_event = "brindlemoor://workspace-thread-update";

// Sent after the change has been committed and the database lock released; a
// window that misses it catches up by reading the thread again.
void emit_workspace_thread_update(ipc::AppHandle& app, const WorkspaceThread& thread,
                                  std::span<const WorkspaceThreadEvent> events);

}  // namespace brindlemoor::threads
