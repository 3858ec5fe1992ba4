#pragma once
// Stopping a team run that is still alive: its threads are told to stop,
// the tasks and agent runs it created are cancelled with their terminals
// stopped, and the run is stored cancelled. A finished run is left as it is.

#include <expected>
#include <string>

#include "core/application_state.hpp"
#include "ipc/command_error.hpp"
#include "team_commands/team_runs/team_run_command.hpp"

namespace brindlemoor::team_commands {

// Completed, failed and cancelled runs are finished; every other status is alive.
bool is_finished_team_run_status(teams::TeamRunStatus status);

// Answers the desktop snapshot of the run's workspace. It neither joins nor
// waits for the run's threads: they read the raised flag and stop on their
// own. A failure part-way leaves what was done; repeating continues.
std::expected<std::string, ipc::CommandError> cancel_team_run(const core::ApplicationState& state,
                                                              const TeamRunIdRequest& request);

}  // namespace brindlemoor::team_commands
