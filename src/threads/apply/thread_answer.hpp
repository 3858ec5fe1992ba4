#pragma once
// What an apply and an undo answer with besides their own outcome: the
// thread as stored now and the desktop snapshot of its workspace.

#include <expected>
#include <string>
#include <string_view>

#include "core/application_state.hpp"
#include "ipc/command_error.hpp"
#include "threads/store/workspace_thread.hpp"

namespace brindlemoor::threads {

// The snapshot's JSON text; one that cannot be loaded is THREAD_APPLY_FAILED.
std::expected<std::string, ipc::CommandError> load_thread_workspace_snapshot(const core::ApplicationState& state,
                                                                             std::string_view workspace_id);

struct ThreadWithSnapshot {
  WorkspaceThread thread;
  std::string snapshot;
};

// The thread loaded again (the thread's storage errors, NOT_FOUND), then the snapshot.
std::expected<ThreadWithSnapshot, ipc::CommandError> reload_thread_with_snapshot(const core::ApplicationState& state,
                                                                                std::string_view thread_id,
                                                                                std::string_view workspace_id);

}  // namespace brindlemoor::threads
