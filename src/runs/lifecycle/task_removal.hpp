#pragma once
// Removing a task with everything stored under it: a task that may still be
// working is stopped and cancelled first, every run of it is cleaned up, and
// the task row goes with its runs and their output, events and Kilnmark rows.
// Its black-box events and saved capability choice stay.

#include <expected>
#include <string>
#include <string_view>

#include "core/application_state.hpp"
#include "ipc/command_error.hpp"

namespace brindlemoor::runs {

// The desktop snapshot of the task's workspace. INVALID_ARGUMENT for an id
// that is no UUID text, NOT_FOUND for an unknown task (ids are compared as
// given), for a hidden workspace and for a task deleted meanwhile; the first
// run whose clean-up fails ends the removal with its error, the runs before
// it staying cleaned. A hibernated task's runs are not cancelled, so its
// clean-up refuses them. Records no black-box event.
std::expected<std::string, ipc::CommandError> remove_agent_task(const core::ApplicationState& state,
                                                                std::string_view task_id);

}  // namespace brindlemoor::runs
