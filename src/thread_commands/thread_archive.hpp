#pragma once
// Retiring a thread: whatever its status, its runtime is told to stop, its
// preview terminals end, its preview's broker session is forgotten, and the
// row is marked archived. Its row, events, worktree and branch stay.

#include <string_view>

#include "browser/broker/broker.hpp"
#include "core/application_state.hpp"
#include "thread_commands/thread_messages.hpp"
#include "thread_runtime/services/thread_services.hpp"

namespace brindlemoor::thread_commands {

// The thread's newest page once archived. INVALID_ARGUMENT for an id that is
// no UUID, NOT_FOUND for an unknown thread, storage failures mapped. An
// archived thread is archived again, with the time of this archive. When the
// final update fails, the runtime and the previews have already been ended.
PageResult archive_workspace_thread(const core::ApplicationState& state, thread_runtime::ThreadServices& services,
                                    browser::BrowserBroker& broker, std::string_view thread_id);

}  // namespace brindlemoor::thread_commands
