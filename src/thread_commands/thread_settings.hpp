#pragma once
// Changing a thread's model, effort and permission mode between turns: the
// change is stored first, then handed to a live runtime (none is started),
// and the front end is told.

#include "core/application_state.hpp"
#include "thread_commands/request_records.hpp"
#include "thread_commands/thread_messages.hpp"
#include "thread_runtime/services/thread_services.hpp"

namespace brindlemoor::thread_commands {

PageResult update_thread_settings(const core::ApplicationState& state, thread_runtime::ThreadServices& services,
                                  const RawUpdateWorkspaceThreadSettingsRequest& request);

}  // namespace brindlemoor::thread_commands
