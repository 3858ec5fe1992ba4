#pragma once
// Giving a stopped run's work to a new run of the same task: same agent,
// model, provider and effort, a prompt of the user's choice, a fresh
// worktree and session. The retried run is not touched; only the black box
// links the two.

#include <expected>
#include <string>
#include <string_view>

#include "core/application_state.hpp"
#include "ipc/command_error.hpp"

namespace brindlemoor::runs {

// The prompt is checked before the run is looked up (3 to 20000 bytes once
// trimmed, no NUL: else INVALID_ARGUMENT). A queued, preparing or running run
// is INVALID_STATE. The replacement is stored, launched, and recorded as
// "agent.run.retried"; once stored it stays, whatever fails after. Answers
// the snapshot of the run's workspace.
std::expected<std::string, ipc::CommandError> retry_agent_run(const core::ApplicationState& state,
                                                              std::string_view run_id, std::string_view prompt);

}  // namespace brindlemoor::runs
