#pragma once
// A follow-up message to one agent run. A working agent gets it typed into
// its terminal; a run that has stopped with its worktree intact is reopened
// and its agent launched again there, continuing its earlier session, with
// the message as the new prompt and an optional browser screenshot beside it.

#include <expected>
#include <string>

#include "core/application_state.hpp"
#include "ipc/command_error.hpp"
#include "runs/lifecycle/run_follow_up_requests.hpp"

namespace brindlemoor::runs {

// The message and screenshot are checked before the run is looked up, so a
// bad one is INVALID_ARGUMENT for any run id. A preparing or running run
// takes the trimmed message and CR LF in its terminal and no screenshot; a
// completed, failed or hibernated run that keeps its worktree is relaunched;
// every other run is INVALID_STATE. A delivered reply records
// "agent.message.sent" and answers the snapshot of the run's workspace.
std::expected<std::string, ipc::CommandError> send_agent_run_reply(const core::ApplicationState& state,
                                                                   const ReplyRunRequest& request);

}  // namespace brindlemoor::runs
