#pragma once
// The user's two Kilnmark commands on a finished run: run the project checks
// in its worktree and record them as the run's verification, and cancel a
// verification in progress. Both answer the refreshed desktop snapshot.

#include <expected>
#include <string>
#include <string_view>

#include "core/application_state.hpp"
#include "ipc/command_error.hpp"

namespace brindlemoor::runs {

// A hibernated or finished run that still has its worktree, and no other
// verification of it in progress (else INVALID_STATE). Once registered, any
// failure marks the run's stored verification "failed" and rolls the task's
// status up before it is answered.
std::expected<std::string, ipc::CommandError> run_kilnmark_verification(core::ApplicationState& state,
                                                                        std::string_view run_id);

// Raises the flag of the verification in progress, if any, and shows it
// "cancelled" at once; the running check is ended and no further one starts.
std::expected<std::string, ipc::CommandError> cancel_kilnmark_verification(core::ApplicationState& state,
                                                                           std::string_view run_id);

}  // namespace brindlemoor::runs
