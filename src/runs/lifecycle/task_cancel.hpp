#pragma once
// Cancelling a task on the user's request: the task and its unfinished runs
// become "cancelled" together, and the agents of all its runs are stopped.

#include <expected>
#include <string>
#include <string_view>

#include "core/application_state.hpp"
#include "ipc/command_error.hpp"

namespace brindlemoor::runs {

// The desktop snapshot of the task's workspace. INVALID_ARGUMENT for an id
// that is no UUID text, NOT_FOUND for an unknown task (ids are compared as
// given), the shared storage errors.
std::expected<std::string, ipc::CommandError> cancel_agent_task(const core::ApplicationState& state,
                                                                 std::string_view task_id);

}  // namespace brindlemoor::runs
