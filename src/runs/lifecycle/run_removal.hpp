#pragma once
// Ending the life of a finished agent run: cleaning up what it still holds
// while keeping its record, or removing it from a task that keeps other runs.

#include <expected>
#include <string>
#include <string_view>

#include "core/application_state.hpp"
#include "ipc/command_error.hpp"

namespace brindlemoor::runs {

// Stops the run's terminal, cleans the run up (cleanup_agent_run_artifacts)
// and records "agent.run.cleaned"; may be repeated. Only a completed, failed
// or cancelled run is accepted, any other is INVALID_STATE before anything is
// touched. Answers the snapshot of the run's workspace.
std::expected<std::string, ipc::CommandError> cleanup_agent_run(const core::ApplicationState& state,
                                                                std::string_view run_id);

// Cleans the run up and deletes it with its output, events and Kilnmark
// rows, then rolls its task's status up from the runs that remain. The last
// run of a task, and a run that is not completed, failed or cancelled, is
// INVALID_STATE; a run deleted meanwhile is NOT_FOUND. Answers the snapshot
// of the run's workspace.
std::expected<std::string, ipc::CommandError> remove_agent_run(const core::ApplicationState& state,
                                                               std::string_view run_id);

}  // namespace brindlemoor::runs
