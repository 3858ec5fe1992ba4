#pragma once
// Putting a working run to sleep and waking it again on its preserved
// worktree. Hibernation stops the agent and keeps the worktree, branch,
// output and the agent's session; resume starts the agent again, asking it to
// continue its earlier session.

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

#include "core/application_state.hpp"
#include "ipc/command_error.hpp"
#include "records/run_records.hpp"

namespace brindlemoor::runs {

inline constexpr std::string_view resume_instruction =
    "Resume the task from the preserved worktree and continue toward completion.";

// A queued, preparing or running run becomes "hibernated" without a process,
// and its terminal is stopped; any other run is INVALID_STATE. Answers the
// snapshot of the run's workspace.
std::expected<std::string, ipc::CommandError> hibernate_agent_run(const core::ApplicationState& state,
                                                                   std::string_view run_id);

// A hibernated run that was not cleaned up is launched again, in the standard
// permission mode, under the run's lock so that no clean-up removes its
// worktree meanwhile. Any other run is INVALID_STATE; a failed launch answers
// its class.
std::expected<std::string, ipc::CommandError> resume_agent_run(const core::ApplicationState& state,
                                                                std::string_view run_id);

// How active a run is, lower first: running 0, preparing 1, queued 2, every
// stopped state 3.
std::uint8_t agent_run_activity_order(AgentRunStatus status);

}  // namespace brindlemoor::runs
